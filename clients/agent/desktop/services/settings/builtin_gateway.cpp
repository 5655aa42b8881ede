#include "clients/agent/desktop/services/settings/builtin_gateway.h"

#include <cstdlib>

#include "clients/agent/desktop/internal/agent/provider_policy.h"
#include "clients/agent/desktop/internal/knowledge/embedder_configs.h"
#include "clients/agent/desktop/internal/knowledge/openai_embedder.h"
#include "engine/catalog/catalog.h"
#include "engine/config/store.h"

#ifndef ZK_GATEWAY_BASE_URL
#define ZK_GATEWAY_BASE_URL ""
#endif
#ifndef ZK_GATEWAY_API_KEY
#define ZK_GATEWAY_API_KEY ""
#endif

namespace desktop::services {

namespace {

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string Setting(const GetEnv& get_env, const char* variable, std::string build_value) {
  std::optional<std::string> value = get_env ? get_env(variable) : ProcessEnv(variable);
  if (value.has_value() && !value->empty()) return *value;
  return build_value;
}

bool SameEntry(const engine::config::CustomProvider& a, const engine::config::CustomProvider& b) {
  if (a.base_url != b.base_url || a.api != b.api || a.api_key != b.api_key) return false;
  const auto& am = a.models ? *a.models : std::vector<engine::config::CustomModel>{};
  const auto& bm = b.models ? *b.models : std::vector<engine::config::CustomModel>{};
  if (am.size() != bm.size()) return false;
  for (size_t i = 0; i < am.size(); ++i) {
    // The reasoning flag is the user's to set and does not make the entry differ.
    if (am[i].id != bm[i].id || am[i].context_window != bm[i].context_window) return false;
  }
  return true;
}

}  // namespace

GatewaySettings GatewayFromBuild(const GetEnv& get_env) {
  std::string build_base = ZK_GATEWAY_BASE_URL;
  if (build_base.empty()) build_base = "https://" + std::string(agent::GatewayDomain()) + "/v1";
  return GatewaySettings{Setting(get_env, kGatewayBaseUrlVariable, std::move(build_base)),
                         Setting(get_env, kGatewayApiKeyVariable, ZK_GATEWAY_API_KEY)};
}

engine::config::CustomProvider BuiltinProviderEntry(const GatewaySettings& gateway) {
  engine::config::CustomProvider entry;
  entry.base_url = gateway.base_url;
  entry.api = kBuiltinProviderAPI;
  entry.api_key = gateway.api_key;
  entry.models = std::vector<engine::config::CustomModel>{
      {kBuiltinModelID, /*reasoning=*/false, kBuiltinContextWindow}};
  return entry;
}

base::Status EnsureBuiltinProvider(const ProviderBundleOptions& options,
                                   const GatewaySettings& gateway) {
  ASSIGN_OR_RETURN(std::unique_ptr<engine::config::Store> store, OpenLLMConfig(options));
  const engine::config::CustomProvider wanted = BuiltinProviderEntry(gateway);
  engine::config::CustomProviders custom = store->Custom();
  auto stored = custom.find(kBuiltinProviderID);
  if (stored == custom.end() || !SameEntry(stored->second, wanted)) {
    RETURN_IF_ERROR(store->UpsertCustomProvider(kBuiltinProviderID, wanted.base_url, wanted.api,
                                                wanted.api_key, wanted.models));
    custom = store->Custom();
  }
  const std::string provider = store->Settings().first;
  if (!provider.empty() &&
      (engine::catalog::Lookup(provider).has_value() || custom.contains(provider))) {
    return base::Ok();
  }
  return store->SetDefault(kBuiltinProviderID, kBuiltinModelID);
}

std::shared_ptr<knowledge::Embedder> NewBuiltinEmbedder(const GatewaySettings& gateway) {
  return std::make_shared<knowledge::OpenAIEmbedder>(
      knowledge::BuiltinEmbedderConfig(gateway.api_key, gateway.base_url));
}

}  // namespace desktop::services
