/*
 * Carries out the writable file on POSIX descriptors: Open turns the mode into open flags and
 * hands the descriptor to the returned object, and the other calls work on that descriptor. Reads
 * and writes name their offset, so they do not depend on a current file position. Partial
 * transfers are continued in a loop, and failures carry errno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs/io.h"
#include "base/fs/path_error.h"
#include "clients/agent/desktop/internal/knowledge/writable_file.h"

namespace desktop::knowledge {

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

base::Result<size_t> WritableFile::ReadAt(void* data, size_t size, uint64_t offset) const {
  auto* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    // Asking for 10 bytes at offset 95 of a 100-byte file gets 5 here, then 0 on the next round,
    // so the result is 5.
    ssize_t n = ::pread(fd_.get(), p + done, size - done, static_cast<off_t>(offset + done));
    // A signal that arrives before any byte has moved is no failure; the same range is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::fs::SystemCallError(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

base::Status WritableFile::WriteAt(const void* data, size_t size, uint64_t offset) {
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd_.get(), p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::fs::SystemCallError(errno));
    done += static_cast<size_t>(n);
  }
  return base::Ok();
}

base::Status WritableFile::Truncate(uint64_t size) {
  if (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0)
    return base::Fail(base::fs::SystemCallError(errno));
  return base::Ok();
}

base::Result<uint64_t> WritableFile::Size() const {
  struct stat info;
  if (::fstat(fd_.get(), &info) != 0) return base::Fail(base::fs::SystemCallError(errno));
  return static_cast<uint64_t>(info.st_size);
}

}  // namespace desktop::knowledge
