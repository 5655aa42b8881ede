// The hosted model gateway this build ships with: the custom provider "vorn"
// in the provider settings files and the knowledge base's built-in embedder
// both use its base address and key.
//
// Neither value lives in the source tree. The base address is a build
// setting (ZK_GATEWAY_BASE_URL; when empty, https://<ZK_GATEWAY_DOMAIN>/v1, so
// the session-header policy and the address share one domain) and the key a
// build setting (ZK_GATEWAY_API_KEY, empty by default); the variables
// ZENDRO_GATEWAY_BASE_URL and ZENDRO_GATEWAY_API_KEY replace them at run time.
// Without a key the provider entry is written without "apiKey" and the
// embedder sends no bearer token.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_SETTINGS_BUILTIN_GATEWAY_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_SETTINGS_BUILTIN_GATEWAY_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/knowledge/embedder.h"
#include "clients/agent/desktop/services/chat/provider_bundle.h"
#include "engine/config/files.h"

namespace desktop::services {

inline constexpr char kBuiltinProviderID[] = "vorn";
inline constexpr char kBuiltinModelID[] = "llm-ultra";
inline constexpr char kBuiltinProviderAPI[] = "openai-completions";
inline constexpr int64_t kBuiltinContextWindow = 1048576;
inline constexpr char kGatewayBaseUrlVariable[] = "ZENDRO_GATEWAY_BASE_URL";
inline constexpr char kGatewayApiKeyVariable[] = "ZENDRO_GATEWAY_API_KEY";

struct GatewaySettings {
  std::string base_url;
  std::string api_key;  // may be empty
};

using GetEnv = std::function<std::optional<std::string>(const std::string& name)>;

// The build's settings, each replaced by its variable when that is set and
// not empty. `get_env` defaults to the process environment.
GatewaySettings GatewayFromBuild(const GetEnv& get_env = nullptr);

// The "vorn" entry: the gateway's address and key, protocol
// "openai-completions", one model "llm-ultra" with a 1048576-token window.
engine::config::CustomProvider BuiltinProviderEntry(const GatewaySettings& gateway);

// Writes the "vorn" entry when it is missing or differs from the built-in
// one (address, protocol, key, and each model's id and window in order), then
// makes "vorn"/"llm-ultra" the default unless the default names a catalog
// vendor or a stored custom provider.
base::Status EnsureBuiltinProvider(const ProviderBundleOptions& options,
                                   const GatewaySettings& gateway);

// The knowledge base's embedder over the gateway: model
// "Qwen3-VL-Embedding-8B", 1536 dimensions, 100 texts and 30000 tokens per
// request, 120 seconds per request.
std::shared_ptr<knowledge::Embedder> NewBuiltinEmbedder(const GatewaySettings& gateway);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_SETTINGS_BUILTIN_GATEWAY_H_
