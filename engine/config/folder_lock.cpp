#include "engine/config/folder_lock.h"

#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "base/fs/utf8_path.h"

namespace engine::config {

std::mutex& FolderLock(const std::filesystem::path& folder) {
  static std::mutex registry_mu;  // guards locks
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;

  std::error_code ec;
  std::filesystem::path key = std::filesystem::weakly_canonical(folder, ec);
  if (ec) key = std::filesystem::absolute(folder, ec).lexically_normal();
  if (ec) key = folder.lexically_normal();
  std::string name = base::fs::Utf8FromPath(key);
  while (name.size() > 1 && name.back() == '/') name.pop_back();

  std::lock_guard lock(registry_mu);
  std::unique_ptr<std::mutex>& slot = locks[name];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace engine::config
