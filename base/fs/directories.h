// Creating folders with a chosen mode.
#ifndef BASE_FS_DIRECTORIES_H_
#define BASE_FS_DIRECTORIES_H_

#include <sys/types.h>

#include <filesystem>

#include "base/error/error.h"

namespace base::fs {

// Creates `dir` and every missing parent, each with `mode` (less the umask;
// Windows has no permission bits, and its folders inherit their parent's
// access list).
// A folder that already exists is success, also when another process makes it
// at the same moment; anything else in the way fails with "mkdir <path>: not
// a directory".
Status CreateDirectories(const std::filesystem::path& dir, mode_t mode = 0755);

}  // namespace base::fs

#endif  // BASE_FS_DIRECTORIES_H_
