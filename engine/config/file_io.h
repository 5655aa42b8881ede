// Reading and replacing one settings file in the store's folder. Error texts
// name the file by its base name, never by its full path.
#ifndef ENGINE_CONFIG_FILE_IO_H_
#define ENGINE_CONFIG_FILE_IO_H_

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/error/error.h"
#include "base/fs/file_lock.h"

namespace engine::config {

// The whole file; nullopt when it does not exist. Other failures give
// "config: read NAME: cause".
base::Result<std::optional<std::string>> ReadSettingsFile(const std::filesystem::path& folder,
                                                          const std::string& name);

// Writes `bytes` to a new owner-only temporary file in the folder, named
// after the file with a unique part and ".tmp" appended (so two writers, in
// this process or another, never share one), flushes it and renames it over
// the file, which therefore has mode 0600 after every write. A crash or a
// failure leaves the old file whole. Failures before the rename give
// "config: write NAME: cause", the rename's "config: replace NAME: cause";
// the temporary file is removed in both cases.
base::Status ReplaceSettingsFile(const std::filesystem::path& folder, const std::string& name,
                                 const std::string& bytes);

// Starts a save of `name`: takes the folder's lock file (kLockFileName), held
// by every process's save until the returned lock goes, then removes the
// temporaries of `name` that saves cut short left behind (they may hold keys).
// Failures give "config: write NAME: cause".
base::Result<base::fs::FileLock> BeginSave(const std::filesystem::path& folder,
                                           const std::string& name);

// Removes the leftover temporaries of every name in `names`, under the lock
// file, as far as possible: a folder that cannot be locked or cleaned is read
// all the same. Nothing is written (not even the lock file) when there is
// nothing to remove.
void RemoveLeftovers(const std::filesystem::path& folder, std::span<const char* const> names);

}  // namespace engine::config

#endif  // ENGINE_CONFIG_FILE_IO_H_
