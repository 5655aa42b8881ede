// The engine's tool registry: the tools of one agent by name, each with the
// modes in which it may be offered.
//
// Registering a name that is already present is refused and the first record
// stays. (The desktop's own registry does the opposite and replaces; the
// desktop mirrors its tools into an engine registry by Unregister+Register.)
//
// Lists come back in registration order, so the system prompt built from them
// is the same from round to round and fallback call ids are reproducible.
// All operations lock; tools are called outside the lock.
#ifndef ENGINE_TOOLS_REGISTRY_H_
#define ENGINE_TOOLS_REGISTRY_H_

#include <cstddef>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error/error.h"
#include "engine/tools/tool.h"

namespace engine::tools {

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Stores the record under its tool's Name(). Fails with "tool name cannot
  // be empty", or "tool already registered: NAME" keeping the old record.
  base::Status Register(std::shared_ptr<ToolInfo> info);
  base::Status Register(ToolInfo info) {
    return Register(std::make_shared<ToolInfo>(std::move(info)));
  }
  // Fails with "tool not found: NAME".
  base::Status Unregister(const std::string& name);

  // Fail with "tool not found: NAME".
  base::Result<std::shared_ptr<Tool>> Get(const std::string& name) const;
  base::Result<std::shared_ptr<ToolInfo>> GetInfo(const std::string& name) const;

  std::vector<std::shared_ptr<Tool>> GetAll() const;
  // The stored records themselves.
  std::vector<std::shared_ptr<ToolInfo>> GetAllInfo() const;
  // The tools whose record allows `mode`.
  std::vector<std::shared_ptr<Tool>> GetForMode(std::string_view mode) const;
  // False for a name that is not registered.
  bool IsAllowed(std::string_view mode, const std::string& name) const;
  std::vector<std::shared_ptr<Tool>> GetByCategory(std::string_view category) const;
  size_t Count() const;

 private:
  mutable std::shared_mutex mu_;                  // guards order_ and by_name_
  std::vector<std::shared_ptr<ToolInfo>> order_;  // registration order
  std::unordered_map<std::string, std::shared_ptr<ToolInfo>> by_name_;
};

// An empty registry.
std::unique_ptr<Registry> NewRegistry();

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_REGISTRY_H_
