// Protocol factories by name. DefaultRegistry is the process's one instance;
// it starts empty and only grows.
#ifndef ENGINE_PROVIDER_REGISTRY_H_
#define ENGINE_PROVIDER_REGISTRY_H_

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "engine/provider/provider.h"

namespace engine::provider {

class Registry {
 public:
  // Fails with "provider name cannot be empty" or "provider already
  // registered: NAME" (keeping the first factory).
  base::Status Register(const std::string& name, ProviderFactory factory);
  // Fails with "provider not found: NAME".
  base::Result<ProviderFactory> Get(const std::string& name) const;
  // Get, then the factory (run outside the lock); its result unchanged.
  base::Result<std::shared_ptr<Provider>> Create(const std::string& name,
                                                 const ProviderConfig& config) const;
  std::vector<std::string> List() const;

 private:
  mutable std::shared_mutex mu_;  // guards factories_
  std::map<std::string, ProviderFactory> factories_;
};

std::unique_ptr<Registry> NewRegistry();
Registry& DefaultRegistry();
base::Status RegisterDefault(const std::string& name, ProviderFactory factory);

}  // namespace engine::provider

#endif  // ENGINE_PROVIDER_REGISTRY_H_
