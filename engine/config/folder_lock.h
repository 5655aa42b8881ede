// One lock per settings folder for the whole process, so that stores opened
// separately on the same folder (the desktop opens one per operation) write
// its files one at a time.
#ifndef ENGINE_CONFIG_FOLDER_LOCK_H_
#define ENGINE_CONFIG_FOLDER_LOCK_H_

#include <filesystem>
#include <mutex>

namespace engine::config {

// The lock of the folder, named however: the path is made absolute and
// normal, and symbolic links are resolved where they exist. Locks live as
// long as the process.
std::mutex& FolderLock(const std::filesystem::path& folder);

}  // namespace engine::config

#endif  // ENGINE_CONFIG_FOLDER_LOCK_H_
