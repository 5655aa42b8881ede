// An advisory lock that several processes agree on: the lock of one lock
// file, held from Acquire until the FileLock goes. Writers of a shared file
// take it around their read-change-write so that processes (and threads,
// each through its own FileLock) take turns. Advisory only: code that does
// not ask is not stopped.
//
// POSIX systems use flock on the open file; Windows uses LockFileEx on its
// first byte. The lock file is created owner-only when missing and is never
// removed (removing it would let two holders lock two different files).
#ifndef BASE_FS_FILE_LOCK_H_
#define BASE_FS_FILE_LOCK_H_

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/error/error.h"

namespace base::fs {

class FileLock {
 public:
  // Opens or creates `path` (a link there is refused, not followed) and waits
  // until the lock is this caller's.
  static Result<FileLock> Acquire(const std::filesystem::path& path);
  // As Acquire, without waiting: nullopt when another holder has the lock.
  static Result<std::optional<FileLock>> TryAcquire(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Releases the lock.
  ~FileLock();

 private:
  explicit FileLock(intptr_t handle) : handle_(handle) {}

  // A file descriptor, or a Windows HANDLE; -1 once moved from.
  intptr_t handle_;
};

}  // namespace base::fs

#endif  // BASE_FS_FILE_LOCK_H_
