/*
 * Keeps a table from provider name to factory behind a lock that readers share and registration
 * takes alone. Create looks up the factory through Get and then runs it to build a client; the
 * free functions offer the same on one process-wide registry.
 */
#include "engine/provider/registry.h"

#include <mutex>

namespace engine::provider {

base::Status Registry::Register(const std::string& name, ProviderFactory factory) {
  if (name.empty()) return base::Fail("provider name cannot be empty");
  // Held across both the check and the insertion, so two threads cannot register the same name.
  std::unique_lock lock(mu_);
  if (factories_.contains(name)) return base::Fail("provider already registered: " + name);
  factories_.emplace(name, std::move(factory));
  return base::Ok();
}

base::Result<ProviderFactory> Registry::Get(const std::string& name) const {
  std::shared_lock lock(mu_);
  auto it = factories_.find(name);
  if (it == factories_.end()) {
    return base::Fail("provider not found: " + name, base::ErrorKind::kNotFound);
  }
  return it->second;
}

base::Result<std::shared_ptr<Provider>> Registry::Create(const std::string& name,
                                                         const ProviderConfig& config) const {
  // Get returns a copy and releases the lock, so a slow factory blocks nobody and may use the
  // registry itself.
  ASSIGN_OR_RETURN(ProviderFactory factory, Get(name));
  return factory(config);
}

std::vector<std::string> Registry::List() const {
  std::shared_lock lock(mu_);
  std::vector<std::string> names;
  for (const auto& [name, factory] : factories_) names.push_back(name);
  return names;
}

std::unique_ptr<Registry> NewRegistry() { return std::make_unique<Registry>(); }

Registry& DefaultRegistry() {
  static Registry* registry = new Registry();  // lives for the whole process
  return *registry;
}

base::Status RegisterDefault(const std::string& name, ProviderFactory factory) {
  return DefaultRegistry().Register(name, std::move(factory));
}

}  // namespace engine::provider
