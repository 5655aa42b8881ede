// The model settings of older versions as they appear in "config.json": flat
// "llm_" keys for one provider, or a list of providers with an active one.
// Only the legacy migration reads them; nothing writes them any more.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_CONFIG_LEGACY_SETTINGS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_CONFIG_LEGACY_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::config::internal {

// One entry of "llm_providers". Its "headers" map is checked but not kept.
struct LegacyProvider {
  std::string name;
  std::string base_url;
  std::string api_key;
  std::string model;
  std::string kind;    // the wire protocol of a provider outside the catalog
  std::string vendor;  // a catalog vendor id
  int64_t context_window = 0;
  bool operator==(const LegacyProvider&) const = default;
};

struct LegacySettings {
  std::string provider;                   // "llm_provider"
  std::string api_key;                    // "llm_api_key"
  std::string model;                      // "llm_model"
  std::string base_url;                   // "llm_base_url"
  std::string active_provider;            // "llm_active_provider"
  std::vector<LegacyProvider> providers;  // "llm_providers"
  // "llm_max_tokens" is checked but not kept.

  // True when none of the keys that describe a provider is set.
  bool Empty() const;
  bool operator==(const LegacySettings&) const = default;
};

// The legacy keys of the file's text. Keys match exactly, else without
// regard to ASCII letter case; a null leaves a value as it was; other keys
// are ignored. Empty when the text is not JSON or a legacy key holds a value
// of the wrong type (a number with a fraction where an integer belongs, for
// one): such a file is treated as having nothing to migrate.
std::optional<LegacySettings> DecodeLegacySettings(std::string_view text);

}  // namespace desktop::config::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_CONFIG_LEGACY_SETTINGS_H_
