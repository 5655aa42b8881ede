/*
 * Keeps each tool record in two containers under one lock: a map for lookup by name and a vector
 * for registration order. Register and Unregister take the lock exclusively and change both
 * together, so the two hold the same records. The readers share the lock and return copies of
 * shared pointers, which stay usable after the lock is released or the tool is unregistered.
 */
#include "engine/tools/registry.h"

#include <fmt/core.h>

#include <algorithm>
#include <mutex>

namespace engine::tools {
namespace {

base::Error NotFound(std::string_view name) {
  return base::Error(fmt::format("tool not found: {}", name), base::ErrorKind::kNotFound);
}

}  // namespace

// Modes are compared exactly, including letter case. An entry equal to kModeAny admits every mode,
// and an empty list admits none.
bool ToolInfo::IsAllowedInMode(std::string_view mode) const {
  return std::any_of(allowed_modes.begin(), allowed_modes.end(),
                     [&](const std::string& m) { return m == mode || m == kModeAny; });
}

base::Status Registry::Register(std::shared_ptr<ToolInfo> info) {
  // A record without a tool has no name to be registered under.
  std::string name = info && info->tool ? info->tool->Name() : std::string();
  std::unique_lock lock(mu_);
  if (name.empty())
    return base::Fail("tool name cannot be empty", base::ErrorKind::kInvalidArgument);
  // Tested before either container is touched, so a refusal changes nothing.
  if (by_name_.contains(name)) {
    return base::Fail(fmt::format("tool already registered: {}", name),
                      base::ErrorKind::kAlreadyExists);
  }
  by_name_.emplace(name, info);
  // The pointer is moved in the last use; the map has already taken its copy.
  order_.push_back(std::move(info));
  return base::Ok();
}

base::Status Registry::Unregister(const std::string& name) {
  std::unique_lock lock(mu_);
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return base::Fail(NotFound(name));
  // Removes by pointer identity and keeps the rest in order. The map entry must be erased
  // afterwards, because it->second refers into it.
  std::erase(order_, it->second);
  by_name_.erase(it);
  return base::Ok();
}

base::Result<std::shared_ptr<Tool>> Registry::Get(const std::string& name) const {
  std::shared_lock lock(mu_);
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return base::Fail(NotFound(name));
  return it->second->tool;
}

base::Result<std::shared_ptr<ToolInfo>> Registry::GetInfo(const std::string& name) const {
  std::shared_lock lock(mu_);
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return base::Fail(NotFound(name));
  return it->second;
}

std::vector<std::shared_ptr<Tool>> Registry::GetAll() const {
  std::shared_lock lock(mu_);
  std::vector<std::shared_ptr<Tool>> out;
  out.reserve(order_.size());
  for (const auto& info : order_) out.push_back(info->tool);
  return out;
}

std::vector<std::shared_ptr<ToolInfo>> Registry::GetAllInfo() const {
  std::shared_lock lock(mu_);
  // The vector is copied but the records are shared, so a change made through a returned pointer
  // is seen by the registry and is not covered by its lock.
  return order_;
}

std::vector<std::shared_ptr<Tool>> Registry::GetForMode(std::string_view mode) const {
  std::shared_lock lock(mu_);
  std::vector<std::shared_ptr<Tool>> out;
  for (const auto& info : order_) {
    if (info->IsAllowedInMode(mode)) out.push_back(info->tool);
  }
  return out;
}

bool Registry::IsAllowed(std::string_view mode, const std::string& name) const {
  std::shared_lock lock(mu_);
  auto it = by_name_.find(name);
  // The end check must come first, as the iterator of an unknown name cannot be dereferenced.
  return it != by_name_.end() && it->second->IsAllowedInMode(mode);
}

std::vector<std::shared_ptr<Tool>> Registry::GetByCategory(std::string_view category) const {
  std::shared_lock lock(mu_);
  std::vector<std::shared_ptr<Tool>> out;
  for (const auto& info : order_) {
    if (info->category == category) out.push_back(info->tool);
  }
  return out;
}

size_t Registry::Count() const {
  std::shared_lock lock(mu_);
  return order_.size();
}

std::unique_ptr<Registry> NewRegistry() { return std::make_unique<Registry>(); }

}  // namespace engine::tools
