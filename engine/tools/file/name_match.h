// Shell-style matching of a file name against a pattern, for the file filters
// of the search tools.
//
//   *        any run of characters other than the path separator
//   ?        one character (a UTF-8 code point) other than the separator
//   [abc]    one character of the class; [^abc] one outside it; ranges a-z;
//            the class must hold at least one entry
//   \c       the character c itself (not on Windows, where "\" separates)
//   c        that byte itself
//
// A malformed pattern (an unclosed or empty class, a range without its end,
// a trailing "\") matches nothing.
#ifndef ENGINE_TOOLS_FILE_NAME_MATCH_H_
#define ENGINE_TOOLS_FILE_NAME_MATCH_H_

#include <string_view>

namespace engine::tools {

// True when the whole of `name` matches `pattern`.
bool MatchName(std::string_view pattern, std::string_view name);

// False for a malformed pattern.
bool IsValidNamePattern(std::string_view pattern);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_FILE_NAME_MATCH_H_
