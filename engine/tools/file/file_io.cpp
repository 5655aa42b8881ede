#include "engine/tools/file/file_io.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "base/fs/atomic_write.h"
#include "base/fs/io.h"
#include "base/fs/path_error.h"

namespace engine::tools {
namespace {

using base::fs::PathError;

// Closes a descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens a file or folder for reading. A pipe, socket or device is refused:
// opening a pipe waits for a writer, and a device such as /dev/zero never
// ends, so reading one whole would exhaust memory. Opening without blocking
// lets the check come after the open, on the file actually opened.
base::Result<Fd> OpenForReading(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return base::Fail(PathError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::Fail(PathError("stat", path, errno));
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return base::Fail(
        base::Error(fmt::format("read {}: not a regular file", path), base::ErrorKind::kIo));
  }
  return fd;
}

// Reads until `out` holds `limit` bytes, the file ends or a read fails; the
// bytes read before a failure are kept, which base::fs::ReadAll cannot do.
void ReadInto(int fd, std::string& out, size_t limit) {
  char buf[1 << 16];
  while (out.size() < limit) {
    size_t want = std::min(sizeof buf, limit - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (n == 0) return;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

base::Result<std::string> ReadWholeFile(const std::string& path) {
  ASSIGN_OR_RETURN(Fd fd, OpenForReading(path));
  base::Result<std::string> data = base::fs::ReadAll(fd.get());
  if (!data.has_value()) {
    return base::Fail(PathError("read", path, base::fs::ErrnoOf(data.error())));
  }
  return data;
}

base::Result<std::string> ReadHead(const std::string& path, size_t n) {
  ASSIGN_OR_RETURN(Fd fd, OpenForReading(path));
  std::string data;
  ReadInto(fd.get(), data, n);
  return data;
}

base::Status WriteFileAtomic(const std::string& path, std::string_view data) {
  mode_t mode = kNewFileMode;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 0777;
  return base::fs::WriteFileAtomic(path, data, mode);
}

}  // namespace engine::tools
