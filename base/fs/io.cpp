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

bool IsOutOfSpace(const Error& error) {
  const SystemError* found = error.Find<SystemError>();
  return found != nullptr && (found->code == ENOSPC || found->code == EDQUOT);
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

Status CopyAll(int from, int to) {
  auto fail = [](CopyEnd end, int err) {
    Error cause = FromErrno(err);
    std::string text = cause.message();
    ErrorKind kind = cause.kind();
    return Fail(Error::WithCause(std::move(text), std::move(cause), kind).WithDetail(end));
  };
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CopyEnd::kSource, errno);
    }
    if (n == 0) return Ok();
    if (Status written = WriteAll(to, std::string_view(buffer, static_cast<size_t>(n)));
        !written.has_value()) {
      return fail(CopyEnd::kDestination, ErrnoOf(written.error()));
    }
  }
}

Error CopyPathError(const Error& error, const std::filesystem::path& from,
                    const std::filesystem::path& to) {
  const CopyEnd* end = error.Find<CopyEnd>();
  if (end != nullptr && *end == CopyEnd::kDestination)
    return PathError("write", to, ErrnoOf(error));
  return PathError("read", from, ErrnoOf(error));
}

}  // namespace base::fs
