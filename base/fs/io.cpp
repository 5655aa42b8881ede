#include "base/fs/io.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/fs/path_error.h"

namespace base::fs {
namespace {

// One read or write of at most `size` bytes: the count moved, or -1 with
// errno set. The C runtime's descriptors on Windows move at most INT_MAX
// bytes per call and are never interrupted.
#ifdef _WIN32
constexpr size_t kMaxTransfer = INT32_MAX;
int64_t ReadSome(int fd, void* to, size_t size) {
  return ::_read(fd, to, static_cast<unsigned>(std::min(size, kMaxTransfer)));
}
int64_t WriteSome(int fd, const void* from, size_t size) {
  return ::_write(fd, from, static_cast<unsigned>(std::min(size, kMaxTransfer)));
}
#else
int64_t ReadSome(int fd, void* to, size_t size) { return ::read(fd, to, size); }
int64_t WriteSome(int fd, const void* from, size_t size) { return ::write(fd, from, size); }
#endif

}  // namespace

Error SystemCallError(int err) {
  ErrorKind kind = err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kIo;
  return Error(ErrnoText(err), kind).WithDetail(SystemError{err});
}

int ErrnoOf(const Error& error) {
  const SystemError* found = error.Find<SystemError>();
  return found != nullptr ? found->code : EIO;
}

bool IsOutOfSpace(const Error& error) {
  const SystemError* found = error.Find<SystemError>();
  if (found == nullptr) return false;
#ifdef EDQUOT
  if (found->code == EDQUOT) return true;
#endif
  return found->code == ENOSPC;
}

Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    int64_t n = WriteSome(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemCallError(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Status ReadInto(int fd, std::string& out, size_t limit) {
  char buffer[16384];
  while (out.size() < limit) {
    size_t want = std::min(sizeof buffer, limit - out.size());
    int64_t n = ReadSome(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemCallError(errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return Ok();
}

Result<size_t> ReadFull(int fd, char* to, size_t size) {
  size_t total = 0;
  while (total < size) {
    int64_t n = ReadSome(fd, to + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemCallError(errno));
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

Result<std::string> ReadAll(int fd, size_t limit) {
  std::string out;
  RETURN_IF_ERROR(ReadInto(fd, out, limit));
  return out;
}

Status CopyAll(int from, int to) {
  auto fail = [](CopyEnd end, int err) {
    Error cause = SystemCallError(err);
    std::string text = cause.message();
    ErrorKind kind = cause.kind();
    return Fail(Error::WithCause(std::move(text), std::move(cause), kind).WithDetail(end));
  };
  char buffer[65536];
  for (;;) {
    int64_t n = ReadSome(from, buffer, sizeof buffer);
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
