#include "clients/agent/desktop/internal/config/legacy_migration.h"

#include <fmt/core.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/http/url.h"
#include "base/text/quote.h"
#include "clients/agent/desktop/internal/config/legacy_settings.h"
#include "engine/catalog/catalog.h"
#include "engine/config/store.h"

namespace desktop::config {
namespace {

using internal::LegacyProvider;
using internal::LegacySettings;

// The provider name of the flat keys when "llm_provider" is empty.
constexpr char kFlatProviderName[] = "openai_compatible";

// The "api" text of "models.json" for a legacy provider kind.
std::string APIForKind(std::string_view kind) {
  if (kind.empty() || kind == "ollama" || kind == "openai" || kind == "deepseek" ||
      kind == "openrouter" || kind == "openai_compatible") {
    return "openai-completions";
  }
  if (kind == "anthropic") return "anthropic-messages";
  return std::string(kind);
}

// A base address as a warning shows it: without user name, password, query
// or fragment. A legacy address may lack its scheme, and the user
// information must go then too.
std::string ShownAddress(std::string_view url) {
  if (url.find("://") != std::string_view::npos) return base::http::RedactUrl(url);
  constexpr std::string_view kScheme = "x://";
  return base::http::RedactUrl(std::string(kScheme) + std::string(url)).substr(kScheme.size());
}

// The providers to move: the list, or one made from the flat keys when the
// list is empty and the flat keys name an address or a key.
std::vector<LegacyProvider> Providers(const LegacySettings& legacy, std::string& active) {
  active = legacy.active_provider;
  if (!legacy.providers.empty() || (legacy.api_key.empty() && legacy.base_url.empty())) {
    return legacy.providers;
  }
  LegacyProvider flat;
  flat.name = legacy.provider.empty() ? kFlatProviderName : legacy.provider;
  flat.base_url = legacy.base_url;
  flat.api_key = legacy.api_key;
  flat.model = legacy.model;
  active = flat.name;
  return {flat};
}

}  // namespace

base::Result<bool> MigrateLegacyLLM(std::string_view file_bytes, const Environment& env) {
  std::optional<LegacySettings> legacy = internal::DecodeLegacySettings(file_bytes);
  if (!legacy || legacy->Empty()) return false;
  std::string active;
  std::vector<LegacyProvider> providers = Providers(*legacy, active);

  ASSIGN_OR_RETURN(std::filesystem::path data_dir, env.data_dir());
  ASSIGN_OR_RETURN(std::unique_ptr<engine::config::Store> store,
                   engine::config::Store::Open(data_dir));

  // The entry that becomes the default: the last one named like the active
  // provider, else the first.
  const LegacyProvider* chosen = nullptr;
  std::string chosen_id;
  for (const LegacyProvider& entry : providers) {
    std::string vendor = entry.vendor;
    if (vendor.empty() && !entry.model.empty() && !entry.base_url.empty()) {
      if (std::optional<engine::catalog::Vendor> adopted =
              engine::catalog::Adopt(entry.model, entry.base_url)) {
        vendor = adopted->name;
      }
    }
    // An entry named after a catalog vendor with no address of its own is
    // that vendor: as a custom provider of the same name it would be shadowed
    // by the vendor at resolution, and its key would never be found.
    if (vendor.empty() && entry.base_url.empty() && engine::catalog::Lookup(entry.name)) {
      vendor = entry.name;
    }
    // A catalog vendor keeps its key in "auth.json" and is reached at the
    // catalog's address, so the entry's own address is dropped. That holds
    // for an entry matched to a vendor by its address too, and it becomes the
    // default under the vendor's id: no custom provider is made under its own
    // name, so that name would be a default that resolves to nothing.
    std::string provider_id = vendor.empty() ? entry.name : vendor;
    if (!vendor.empty()) {
      if (!entry.api_key.empty()) RETURN_IF_ERROR(store->SetKey(vendor, entry.api_key));
      if (!entry.base_url.empty()) {
        env.warn(fmt::format(
            "warning: proxy override for vendor {} dropped during LLM split (catalog endpoint "
            "wins): {}\n",
            base::text::Quote(vendor), ShownAddress(entry.base_url)));
      }
    } else if (!entry.base_url.empty() || !entry.api_key.empty()) {
      std::vector<engine::config::CustomModel> models = {
          {.id = entry.model, .reasoning = false, .context_window = entry.context_window}};
      RETURN_IF_ERROR(store->UpsertCustomProvider(
          entry.name, entry.base_url, APIForKind(entry.kind), entry.api_key, std::move(models)));
    }

    if (entry.name == active) {
      chosen = &entry;
      chosen_id = provider_id;
    } else if (chosen == nullptr) {
      chosen = &entry;
      chosen_id = provider_id;
    }
  }

  if (chosen != nullptr && !chosen_id.empty()) {
    RETURN_IF_ERROR(store->SetDefault(chosen_id, chosen->model));
  }
  return true;
}

}  // namespace desktop::config
