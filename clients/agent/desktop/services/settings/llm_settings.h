// The page's model settings: the provider view, the choice of provider,
// model and key, and the custom providers, all kept in the provider settings
// files of the data folder (each call reads them afresh).
//
// Keys never travel to the page: every view's "apiKey" is empty and
// "apiKeySet" tells whether a key is stored. Because the page sends back the
// empty text it was shown, an empty key in a save keeps the stored key.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_SETTINGS_LLM_SETTINGS_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_SETTINGS_LLM_SETTINGS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/services/chat/provider_bundle.h"

namespace desktop::services {

struct LLMModelView {
  std::string id;
  int64_t context_window = 0;
};

struct LLMProviderView {
  std::string id;
  bool vendor = false;  // a vendor of the built-in catalog
  std::string api;
  std::string base_url;
  bool api_key_set = false;
  std::string model;  // the model to preselect
  std::vector<LLMModelView> models;
};

struct LLMConfigView {
  std::string default_provider;
  std::string default_model;
  std::vector<LLMProviderView> providers;
};

// {"defaultProvider", "defaultModel", "providers": [{"id", "vendor", "api",
// "baseUrl", "apiKey": "", "apiKeySet", "model", "models": [{"id",
// "contextWindow"}]}]}.
base::json::Value ToJson(const LLMConfigView& view);

struct CustomModelInput {
  std::string id;
  int64_t context_window = 0;
};

struct CustomProviderInput {
  std::string base_url;
  std::string api;
  std::string api_key;
  std::vector<CustomModelInput> models;
};

// From {"baseUrl", "api", "apiKey", "models": [{"id", "contextWindow"}]};
// absent members are empty.
base::Result<CustomProviderInput> CustomProviderInputFromJson(const base::json::Value& value);

class LLMSettings {
 public:
  // `bootstrap` runs the model bootstrap after a new selection.
  LLMSettings(ProviderBundleOptions options, std::function<base::Status()> bootstrap);

  base::Result<LLMConfigView> GetLLMConfig() const;
  // Stores a non-empty key (catalog vendor: "auth.json"; custom provider:
  // its entry, which must exist), sets the default and bootstraps.
  base::Status SaveLLMSelection(const std::string& provider, const std::string& model,
                                const std::string& api_key);
  // Adds or replaces a custom provider; the hub is not bootstrapped.
  base::Status SaveCustomProvider(const std::string& id, const CustomProviderInput& input);
  // Removes a custom provider, clearing the default when it was the default.
  base::Status DeleteCustomProvider(const std::string& id);

 private:
  const ProviderBundleOptions options_;
  const std::function<base::Status()> bootstrap_;
};

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_SETTINGS_LLM_SETTINGS_H_
