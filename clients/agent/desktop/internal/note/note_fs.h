// The system calls of the notes store that differ between POSIX and Windows:
// the folder lock, flushing a folder, staging folders and renames.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_NOTE_NOTE_FS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_NOTE_NOTE_FS_H_

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "base/error/error.h"

namespace desktop::note::internal {

// An exclusive hold on a note's folder, shared by every process, without a
// lock file among the note's files: updates of one note and the repair at
// open take turns. POSIX locks the folder itself (flock); Windows, which
// cannot lock a folder, holds a named mutex derived from the folder's path.
class FolderLock {
 public:
  static base::Result<FolderLock> Acquire(const std::filesystem::path& folder);
  FolderLock(FolderLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();  // releases the hold

 private:
  explicit FolderLock(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;  // a descriptor or a Windows HANDLE; -1 once moved from
};

// Makes the folder's entries durable (Windows' file system logs them itself).
base::Status SyncFolder(const std::filesystem::path& dir);

// A new empty folder `prefix` + six random letters or digits inside
// `parent`, owner-only where the system has permission bits.
base::Result<std::filesystem::path> MakeUniqueFolder(const std::filesystem::path& parent,
                                                     std::string_view prefix);

// Renames `from` to `to`, replacing a file at `to` (Windows too, also while
// another program holds that file open for reading with delete sharing).
// Fails with PathError("rename", to, errno), kNotFound when `from` is gone.
base::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames the folder `folder` in one step to a fresh name `prefix` + six
// random letters or digits in its parent, and returns that name.
base::Result<std::filesystem::path> MoveAside(const std::filesystem::path& folder,
                                              std::string_view prefix);

// Removes `dir` and everything in it. Links inside are removed as links,
// never followed, and `dir` itself when it is a link; paths past MAX_PATH
// work on Windows too.
base::Status RemoveTree(const std::filesystem::path& dir);

}  // namespace desktop::note::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_NOTE_NOTE_FS_H_
