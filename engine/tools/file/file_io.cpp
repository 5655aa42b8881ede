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

// Reads until `out` holds `limit` bytes or the file ends. Returns errno of a
// failed read, 0 otherwise.
int ReadInto(int fd, std::string& out, size_t limit) {
  char buf[1 << 16];
  while (out.size() < limit) {
    size_t want = std::min(sizeof buf, limit - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

base::Result<std::string> ReadWholeFile(const std::string& path) {
  ASSIGN_OR_RETURN(Fd fd, OpenForReading(path));
  std::string data;
  struct stat st {};
  // The size is a hint only: files in /proc report 0, others may grow.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.reserve(static_cast<size_t>(st.st_size) + 1);
  }
  if (int err = ReadInto(fd.get(), data, SIZE_MAX); err != 0) {
    return base::Fail(PathError("read", path, err));
  }
  return data;
}

base::Result<std::string> ReadHead(const std::string& path, size_t n) {
  ASSIGN_OR_RETURN(Fd fd, OpenForReading(path));
  std::string data;
  (void)ReadInto(fd.get(), data, n);
  return data;
}

base::Status MkdirAll(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Ok();
    return base::Fail(PathError("mkdir", path, ENOTDIR));
  }
  // Parents first, so each failure names the folder that could not be made.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t slash = path.find_last_of('/', end - 1);
  if (slash != std::string::npos && slash > 0) {
    RETURN_IF_ERROR(MkdirAll(path.substr(0, slash)));
  }
  if (::mkdir(path.c_str(), kNewDirMode) != 0) {
    int err = errno;
    // Made meanwhile by someone else, or a ".." that already resolves.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return base::Ok();
    return base::Fail(PathError("mkdir", path, err));
  }
  return base::Ok();
}

base::Status WriteFileAtomic(const std::string& path, std::string_view data) {
  mode_t mode = kNewFileMode;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 0777;
  return base::fs::WriteFileAtomic(path, data, mode);
}

}  // namespace engine::tools
