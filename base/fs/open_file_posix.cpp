#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/path_error.h"

namespace base::fs {

Result<ScopedFd> OpenForReading(const std::filesystem::path& path, const OpenReadOptions& options) {
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (options.nonblocking ? O_NONBLOCK : 0);
  ScopedFd fd(::open(path.c_str(), flags));
  if (!fd.valid()) return Fail(PathError("open", path, errno));
  return fd;
}

namespace {

Result<struct stat> StatOpenFile(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return Fail(SystemCallError(errno));
  }
  return info;
}

}  // namespace

Result<uint64_t> SizeOfOpenFile(int fd) {
  ASSIGN_OR_RETURN(struct stat info, StatOpenFile(fd));
  return static_cast<uint64_t>(info.st_size);
}

Result<FileType> TypeOfOpenFile(int fd) {
  ASSIGN_OR_RETURN(struct stat info, StatOpenFile(fd));
  if (S_ISREG(info.st_mode)) return FileType::kRegular;
  if (S_ISDIR(info.st_mode)) return FileType::kDirectory;
  return FileType::kOther;
}

}  // namespace base::fs
