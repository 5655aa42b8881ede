// Opening a file by path for reading, as a descriptor the reads in io.h take.
//
// On Windows the file is opened with wide-character calls (so any name
// works, and the "\\?\" form past MAX_PATH), shared for reading, writing and
// deletion, so that holding it open stops no other program from renaming or
// removing it; a replace over it waits until it is closed (WriteFileAtomic).
// Its descriptor reads bytes as they are (no CRLF translation).
#ifndef BASE_FS_OPEN_FILE_H_
#define BASE_FS_OPEN_FILE_H_

#include <cstdint>
#include <filesystem>
#include <utility>

#include "base/error/error.h"

namespace base::fs {

// A descriptor closed when the object goes.
class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(ScopedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept;
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd();

  int get() const { return fd_; }
  // Gives up ownership: the caller closes the descriptor.
  int Release() { return std::exchange(fd_, -1); }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor now. A failure to close is a failure to write
  // (the system may report a deferred write error there), with the errno
  // value as in io.h.
  Status Close();

 private:
  int fd_ = -1;
};

struct OpenReadOptions {
  // Opening a pipe does not wait for a writer (POSIX; Windows never waits).
  bool nonblocking = false;
};

// Opens `path` (a file or a folder) for reading. Fails with
// PathError("open", path, errno), kNotFound when nothing is there.
Result<ScopedFd> OpenForReading(const std::filesystem::path& path,
                                const OpenReadOptions& options = {});

enum class FileType { kRegular, kDirectory, kOther };

// What the open descriptor is: a regular file, a folder, or something else
// (a pipe, socket or device). Fails with the errno value as in io.h.
Result<FileType> TypeOfOpenFile(int fd);

// The size in bytes of the open regular file. Fails as TypeOfOpenFile does.
Result<uint64_t> SizeOfOpenFile(int fd);

}  // namespace base::fs

#endif  // BASE_FS_OPEN_FILE_H_
