// Resolution of the default provider, and building its client.
#include <fmt/core.h>

#include "base/text/quote.h"
#include "engine/catalog/catalog.h"
#include "engine/config/store.h"
#include "engine/provider/defaults/defaults.h"
#include "engine/provider/registry.h"

namespace engine::config {
namespace {

constexpr int64_t kFallbackOutputCap = 4096;

std::string Q(std::string_view text) { return base::text::Quote(text); }

}  // namespace

base::Result<Resolved> Store::Resolve() const {
  auto [provider_id, default_model] = Settings();
  if (provider_id.empty()) return base::Fail("config: no default provider configured");

  if (std::optional<catalog::Vendor> vendor = catalog::Lookup(provider_id)) {
    std::string model = default_model;
    if (model.empty()) {
      if (vendor->models.empty())
        return base::Fail(fmt::format("config: no model for provider {}", Q(provider_id)));
      model = vendor->models.front().id;
    }
    // A catalog vendor takes its key from "auth.json" alone, never from a
    // custom provider of the same id.
    std::string key = Key(provider_id);
    if (key.empty()) {
      return base::Fail(fmt::format("config: no API key for provider {} (add it to {})",
                                    Q(provider_id), kAuthFileName));
    }
    Resolved r;
    r.provider_id = provider_id;
    r.vendor_id = provider_id;
    r.model = model;
    r.protocol = vendor->protocol;
    r.api_key = std::move(key);
    r.base_url = vendor->base_url;
    r.context_window = catalog::ResolveContextWindow(provider_id, model, 0);
    r.max_output_tokens = catalog::ResolveMaxOutputTokens(provider_id, model, kFallbackOutputCap);
    r.is_custom = false;
    return r;
  }

  std::optional<CustomProvider> custom;
  {
    std::lock_guard lock(mu_);
    if (auto it = providers_.find(provider_id); it != providers_.end()) custom = it->second;
  }
  if (!custom) {
    return base::Fail(fmt::format("config: provider {} is in neither {} nor {}", Q(provider_id),
                                  "the catalog", kModelsFileName));
  }
  if (custom->base_url.empty()) {
    return base::Fail(fmt::format("config: custom provider {} has no baseUrl in {}", Q(provider_id),
                                  kModelsFileName));
  }
  std::string model = default_model;
  if (model.empty()) {
    if (!custom->models || custom->models->empty()) {
      return base::Fail(fmt::format("config: no model for provider {}", Q(provider_id)));
    }
    model = custom->models->front().id;
  }
  int64_t own_window = 0;
  if (custom->models) {
    for (const CustomModel& m : *custom->models) {
      if (m.id == model) {
        own_window = m.context_window;
        break;
      }
    }
  }
  Resolved r;
  r.provider_id = provider_id;
  r.model = model;
  r.protocol = ProtocolForAPI(custom->api);
  r.api_key = custom->api_key;
  r.base_url = custom->base_url;
  // The catalog is searched across all vendors: a model it knows takes its
  // limits even when the entry gives its own window.
  r.context_window = catalog::ResolveContextWindow("", model, own_window);
  r.max_output_tokens = catalog::ResolveMaxOutputTokens("", model, kFallbackOutputCap);
  r.is_custom = true;
  return r;
}

base::Result<std::pair<std::shared_ptr<provider::Provider>, Resolved>> Store::NewProvider(
    int64_t max_output_tokens, const Decorate& decorate) const {
  ASSIGN_OR_RETURN(Resolved resolved, Resolve());
  int64_t cap = max_output_tokens;
  if (cap <= 0) cap = resolved.max_output_tokens;
  if (cap <= 0) cap = kFallbackOutputCap;

  provider::ProviderConfig config;
  config.api_key = resolved.api_key;
  config.model = resolved.model;
  config.base_url = resolved.base_url;
  config.max_tokens = cap;
  if (decorate) decorate(config);

  provider::defaults::InitDefaultRegistry();
  auto client = provider::DefaultRegistry().Create(resolved.protocol, config);
  if (!client) {
    return base::Fail(
        base::Error::Wrap(fmt::format("config: create provider {}", Q(resolved.provider_id)),
                          std::move(client).error()));
  }
  return std::make_pair(std::move(*client), std::move(resolved));
}

}  // namespace engine::config
