// Lexical path cleaning, the form in which the search tools show and compare
// the paths the model gives them.
#ifndef ENGINE_TOOLS_FILE_CLEAN_PATH_H_
#define ENGINE_TOOLS_FILE_CLEAN_PATH_H_

#include <string>
#include <string_view>

namespace engine::tools {

// The shortest path naming the same file by text alone: runs of separators
// become one, "." elements go, each ".." removes the element before it (and
// ".." right after the root is dropped), and a trailing separator goes except
// on the root. An empty result is ".". Nothing is looked up on disk, so links
// are not resolved. On Windows both "/" and "\" separate and the result uses
// "\", keeping a drive prefix such as "C:".
std::string CleanPath(std::string_view path);

// The separator that cleaned and joined paths use: "\" on Windows, else "/".
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// "/" on every system, and "\" too on Windows.
bool IsPathSeparator(char c);

// The length of the drive prefix ("C:") that starts `path` on Windows; 0
// elsewhere and for paths without one.
size_t VolumeNameLength(std::string_view path);

// `dir` and `name` joined by one separator, cleaned ("." + "a" gives "a").
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_FILE_CLEAN_PATH_H_
