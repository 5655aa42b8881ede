#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs/io.h"
#include "base/fs/path_error.h"
#include "clients/agent/desktop/internal/knowledge/writable_file.h"

namespace desktop::knowledge {
namespace {

base::Error CodeError(int err) {
  return base::Error(base::fs::ErrnoText(err)).WithDetail(base::fs::SystemError{err});
}

}  // namespace

base::Result<WritableFile> WritableFile::Open(const std::filesystem::path& path, Mode mode) {
  int flags = O_CREAT | O_CLOEXEC;
  switch (mode) {
    case Mode::kReplace:
      flags |= O_WRONLY | O_TRUNC;
      break;
    case Mode::kAppend:
      flags |= O_WRONLY | O_APPEND;
      break;
    case Mode::kUpdate:
      flags |= O_RDWR;
      break;
  }
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return base::Fail(base::fs::PathError("open", path, errno));
  return WritableFile(fd);
}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WritableFile::~WritableFile() {
  if (fd_ >= 0) ::close(fd_);
}

base::Result<size_t> WritableFile::ReadAt(void* data, size_t size, uint64_t offset) const {
  auto* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(CodeError(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

base::Status WritableFile::WriteAt(const void* data, size_t size, uint64_t offset) {
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd_, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(CodeError(errno));
    done += static_cast<size_t>(n);
  }
  return base::Ok();
}

base::Status WritableFile::Truncate(uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return base::Fail(CodeError(errno));
  return base::Ok();
}

base::Result<uint64_t> WritableFile::Size() const {
  struct stat info;
  if (::fstat(fd_, &info) != 0) return base::Fail(CodeError(errno));
  return static_cast<uint64_t>(info.st_size);
}

base::Status WritableFile::Close() {
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return base::Fail(CodeError(errno));
  return base::Ok();
}

}  // namespace desktop::knowledge
