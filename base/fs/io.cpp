#include "base/fs/io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/fs/path_error.h"

namespace base::fs {
namespace {

Error FromErrno(int err) {
  ErrorKind kind = err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kIo;
  return Error(ErrnoText(err), kind).WithDetail(SystemError{err});
}

}  // namespace

int ErrnoOf(const Error& error) {
  const SystemError* found = error.Find<SystemError>();
  return found != nullptr ? found->code : EIO;
}

Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(FromErrno(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Result<std::string> ReadAll(int fd, size_t limit) {
  std::string out;
  char buffer[16384];
  while (out.size() < limit) {
    size_t want = std::min(sizeof buffer, limit - out.size());
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(FromErrno(errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace base::fs
