// Replacing a file's contents in one step, for files whose loss or
// half-written state would cost the user data (settings holding secrets).
//
// WriteFileAtomic writes to a new temporary file beside the target, flushes it
// to disk (unless told not to), gives it `mode` and renames it over the target, so a reader or a
// crash sees either the old file or the whole new one, and the file has `mode`
// after every write whatever it had before. The folder must exist. A symbolic
// link at the target is replaced by the file, not followed.
#ifndef BASE_FS_ATOMIC_WRITE_H_
#define BASE_FS_ATOMIC_WRITE_H_

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error/error.h"
#include "base/fs/temporaries.h"

namespace base::fs {

// Owner read and write only.
inline constexpr mode_t kOwnerOnlyFileMode = 0600;

struct AtomicWriteOptions {
  // The file's permission bits after the write, whatever the umask.
  mode_t mode = kOwnerOnlyFileMode;
  // Flushes the file and the folder to disk before returning. Files that are
  // written again on every start may skip it to keep starts fast.
  bool sync = true;
  // The temporary file's name in the target's folder, for stores whose
  // leftover temporaries are known by an older shape; AtomicWriteTemporary
  // when unset. Its unique part is exactly six characters long.
  std::optional<TemporaryName> temporary;
};

// Which step of a WriteFileAtomic failed and the errno value it failed with,
// attached to every error it returns, so that callers whose errors must not
// name the temporary file (or any full path) can word their own.
struct AtomicWriteFailure {
  enum class Step { kCreate, kWrite, kChmod, kSync, kClose, kRename };
  Step step = Step::kCreate;
  int code = 0;
};

Status WriteFileAtomic(const std::filesystem::path& path, std::string_view data,
                       const AtomicWriteOptions& options);
inline Status WriteFileAtomic(const std::filesystem::path& path, std::string_view data,
                              mode_t mode = kOwnerOnlyFileMode) {
  return WriteFileAtomic(path, data, AtomicWriteOptions{.mode = mode});
}

}  // namespace base::fs

#endif  // BASE_FS_ATOMIC_WRITE_H_
