#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs/file_lock.h"
#include "base/fs/path_error.h"

namespace base::fs {

namespace {

// The open lock file with its lock, or -1 when `wait` is false and another
// holder has it.
Result<int> Lock(const std::filesystem::path& path, bool wait) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail(PathError("open lock file", path, errno));
  while (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return -1;
    return Fail(PathError("lock", path, err));
  }
  return fd;
}

}  // namespace

Result<FileLock> FileLock::Acquire(const std::filesystem::path& path) {
  ASSIGN_OR_RETURN(int fd, Lock(path, /*wait=*/true));
  return FileLock(fd);
}

Result<std::optional<FileLock>> FileLock::TryAcquire(const std::filesystem::path& path) {
  ASSIGN_OR_RETURN(int fd, Lock(path, /*wait=*/false));
  if (fd < 0) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(fd));
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileLock::~FileLock() {
  // Closing the only descriptor of the open file releases its lock.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace base::fs
