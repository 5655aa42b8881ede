#include "base/fs/open_file.h"

#include <cerrno>

#include "base/fs/io.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace base::fs {
namespace {

int CloseFd(int fd) {
#ifdef _WIN32
  return ::_close(fd);
#else
  return ::close(fd);
#endif
}

}  // namespace

ScopedFd& ScopedFd::operator=(ScopedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) CloseFd(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ScopedFd::~ScopedFd() {
  if (fd_ >= 0) CloseFd(fd_);
}

Status ScopedFd::Close() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && CloseFd(fd) != 0) return Fail(SystemCallError(errno));
  return Ok();
}

}  // namespace base::fs
