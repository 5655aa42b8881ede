// The directory walk of the search tools: which folders are never entered,
// which files are passed over, and the cap on results they share.
#ifndef ENGINE_TOOLS_FILE_FILE_WALK_H_
#define ENGINE_TOOLS_FILE_FILE_WALK_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"

namespace engine::tools {

// The most hits or paths a search tool returns.
inline constexpr size_t kMaxSearchResults = 500;

// The largest file the walk hands over (a file of exactly this size is kept).
inline constexpr uint64_t kMaxWalkFileSize = 8 * 1024 * 1024;

// Folders of dependencies, build output and tool state: never entered.
inline constexpr std::array<std::string_view, 14> kSkipDirs = {
    ".git",  "node_modules", "vendor", "__pycache__", ".next",  ".nuxt", ".output",
    ".idea", ".vscode",      "dist",   "build",       "target", "out",   ".terraform",
};

// Extensions (lower case, with the dot) of binary, media, archive and office
// files: their contents are not worth searching as text.
inline constexpr std::array<std::string_view, 39> kSkipExts = {
    ".exe",  ".dll",  ".so",    ".dylib", ".bin",  ".o",   ".a",    ".obj",    ".png",  ".jpg",
    ".jpeg", ".gif",  ".bmp",   ".ico",   ".webp", ".mp3", ".mp4",  ".avi",    ".mov",  ".zip",
    ".tar",  ".gz",   ".rar",   ".7z",    ".pdf",  ".doc", ".docx", ".xls",    ".xlsx", ".ppt",
    ".pptx", ".woff", ".woff2", ".ttf",   ".otf",  ".eot", ".wasm", ".sqlite", ".db",
};

bool IsSkippedDir(std::string_view name);
// From the last "." of the name, compared without regard to ASCII case.
bool HasSkippedExtension(std::string_view name);

// Every file below `root` that the walk admits, with its path (`root` joined
// with the path below it), in lexical order of the tree.
//
// Symbolic links inside the tree are not followed: a link counts as a file,
// whatever it points to. Folders named in kSkipDirs and folders whose name
// begins with "." are not entered; `root` itself is judged by its own name
// the same way ("." and ".." are entered). Files are passed over when their
// name begins with ".", when they are larger than kMaxWalkFileSize, when
// their extension is in kSkipExts, or, when `pattern` is not empty, when
// their name does not match it (MatchName; a malformed pattern matches
// nothing). Folders that cannot be read and entries that cannot be examined
// are passed over silently. Fails only with the context's error, when it
// ends during the walk. The folders are read on up to eight threads; the
// order of the result does not depend on them.
base::Result<std::vector<std::string>> FindFiles(const base::Context& ctx, const std::string& root,
                                                 std::string_view pattern);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_FILE_FILE_WALK_H_
