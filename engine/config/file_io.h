// Reading and replacing one settings file in the store's folder. Error texts
// name the file by its base name, never by its full path.
#ifndef ENGINE_CONFIG_FILE_IO_H_
#define ENGINE_CONFIG_FILE_IO_H_

#include <filesystem>
#include <optional>
#include <string>

#include "base/error/error.h"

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

}  // namespace engine::config

#endif  // ENGINE_CONFIG_FILE_IO_H_
