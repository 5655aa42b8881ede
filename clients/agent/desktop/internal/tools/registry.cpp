/*
 * Keeps shared tools in a name-ordered map, where writers take the lock exclusively and readers
 * share it. Lookups hand out shared pointers, so a tool removed meanwhile lives on with its
 * holder.
 */
#include "clients/agent/desktop/internal/tools/registry.h"

#include <mutex>

namespace desktop::tools {

void Registry::Register(std::shared_ptr<Tool> tool) {
  if (!tool) return;
  // Name() runs tool code, so it is called before locking, and before `tool` is moved away.
  std::string name = tool->Name();
  std::unique_lock lock(mu_);
  tools_.insert_or_assign(std::move(name), std::move(tool));
}

base::Result<std::shared_ptr<Tool>> Registry::Get(const std::string& name) const {
  std::shared_lock lock(mu_);
  auto it = tools_.find(name);
  if (it == tools_.end()) {
    return base::Fail(base::Errorf("tool not found: {}", name));
  }
  return it->second;
}

std::vector<std::shared_ptr<Tool>> Registry::GetAll() const {
  std::shared_lock lock(mu_);
  std::vector<std::shared_ptr<Tool>> all;
  all.reserve(tools_.size());
  for (const auto& [name, tool] : tools_) all.push_back(tool);
  return all;
}

void Registry::Remove(const std::string& name) {
  std::unique_lock lock(mu_);
  tools_.erase(name);
}

void Registry::Clear() {
  std::unique_lock lock(mu_);
  // The survivors are copied out before the map is replaced; a tool that was not registered is not
  // created.
  std::map<std::string, std::shared_ptr<Tool>> kept;
  for (const char* name : {kAskFollowupQuestion, kAttemptCompletion}) {
    auto it = tools_.find(name);
    if (it != tools_.end()) kept.insert(*it);
  }
  tools_ = std::move(kept);
}

std::unique_ptr<Registry> NewRegistry() { return std::make_unique<Registry>(); }

}  // namespace desktop::tools
