// The hub's provider factory: every model client of the desktop is made here,
// from the provider settings files in the data folder, decorated for the
// desktop (User-Agent, gateway session header, inline images). A bundle is
// made for the hub's own provider, for each new session agent, each
// follow-up window and each provider swap; its gateway session id stays the
// one it was made with.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_PROVIDER_BUNDLE_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_PROVIDER_BUNDLE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/agent/provider_policy.h"
#include "clients/agent/desktop/internal/agent/request_content.h"
#include "engine/config/store.h"
#include "engine/provider/provider.h"

namespace desktop::services {

inline constexpr char kAttachmentsFolderName[] = "attachments";

struct ProviderBundle {
  std::shared_ptr<engine::provider::Provider> provider;
  std::shared_ptr<agent::SessionState> state;  // the gateway session id
  int64_t window = 0;                          // context window of the resolved settings
  std::string base_url;
  std::string api_key;
  // The read tool's image paths the provider may send inline; pass it to the
  // session agent (AgentOptions::image_grants) and to later bundles of that
  // agent.
  std::shared_ptr<agent::ImageGrants> image_grants;
};

struct ProviderBundleOptions {
  // The data folder; empty: the process's (paths::DataDir).
  std::function<base::Result<std::filesystem::path>()> data_dir;
  // The gateway policy table; the build's gateway domain by default.
  std::vector<agent::PolicyRow> policies = agent::ProviderPolicies();
};

// The engine's provider settings in the data folder, read afresh.
base::Result<std::unique_ptr<engine::config::Store>> OpenLLMConfig(
    const ProviderBundleOptions& options = {});

// A provider for the settings' default provider and model, with a fresh
// gateway session id. `grants` carries an agent's image grants over to a new
// provider; a new set when null. Errors are the settings' own ("config: ...").
base::Result<ProviderBundle> NewProviderBundle(
    const ProviderBundleOptions& options = {},
    std::shared_ptr<agent::ImageGrants> grants = nullptr);

using ProviderBundleFactory =
    std::function<base::Result<ProviderBundle>(std::shared_ptr<agent::ImageGrants> grants)>;
ProviderBundleFactory MakeProviderBundleFactory(ProviderBundleOptions options = {});

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_PROVIDER_BUNDLE_H_
