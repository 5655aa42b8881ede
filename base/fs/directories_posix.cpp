#include <sys/stat.h>

#include <cerrno>

#include "base/fs/directories.h"
#include "base/fs/path_error.h"

namespace base::fs {

Status CreateDirectories(const std::filesystem::path& dir, mode_t mode) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), mode) == 0) continue;
    int err = errno;
    struct stat info {};
    if (err == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return Fail(PathError("mkdir", partial, err == EEXIST ? ENOTDIR : err));
  }
  return Ok();
}

}  // namespace base::fs
