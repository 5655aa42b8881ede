// Errors of file-system calls, worded "op path: cause" with the system's text
// for errno in lower case, and a kind callers can test (kNotFound for ENOENT,
// kAlreadyExists for EEXIST, kIo otherwise). The errno value itself rides
// along (ErrnoOf in io.h), so callers can tell a full disk from other
// failures without reading text.
#ifndef BASE_FS_PATH_ERROR_H_
#define BASE_FS_PATH_ERROR_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error/error.h"

namespace base::fs {

// strerror's text for `err` with a lower-case first letter.
std::string ErrnoText(int err);

// The errno value of a std::filesystem failure (on Windows those carry Win32
// codes); EIO when there is none.
int ErrnoOfCode(const std::error_code& code);

// "op path: cause", e.g. "open /a/b: no such file or directory".
Error PathError(std::string_view op, const std::filesystem::path& path, int err);

}  // namespace base::fs

#endif  // BASE_FS_PATH_ERROR_H_
