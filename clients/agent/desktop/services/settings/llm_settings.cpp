#include "clients/agent/desktop/services/settings/llm_settings.h"

#include <fmt/format.h>

#include <map>
#include <tuple>
#include <utility>

#include "base/text/quote.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/services/settings/builtin_gateway.h"
#include "engine/catalog/catalog.h"
#include "engine/config/store.h"

namespace desktop::services {

using base::json::Array;
using base::json::Value;

namespace {

Value ModelsJson(const std::vector<LLMModelView>& models) {
  Array out;
  for (const LLMModelView& m : models) {
    out.push_back(Value::MakeObject({{"id", m.id}, {"contextWindow", m.context_window}}));
  }
  return Value(std::move(out));
}

base::Result<std::string> TextMember(const Value& object, std::string_view key) {
  const Value* v = object.Find(key);
  if (v == nullptr || v->is_null()) return std::string();
  if (!v->is_string()) return base::Fail(fmt::format("{} must be a string", key));
  return v->AsString();
}

std::string Trimmed(std::string_view s) { return std::string(base::text::TrimSpace(s)); }

}  // namespace

Value ToJson(const LLMConfigView& view) {
  Array providers;
  for (const LLMProviderView& p : view.providers) {
    providers.push_back(Value::MakeObject({{"id", p.id},
                                           {"vendor", p.vendor},
                                           {"api", p.api},
                                           {"baseUrl", p.base_url},
                                           {"apiKey", ""},
                                           {"apiKeySet", p.api_key_set},
                                           {"model", p.model},
                                           {"models", ModelsJson(p.models)}}));
  }
  return Value::MakeObject({{"defaultProvider", view.default_provider},
                            {"defaultModel", view.default_model},
                            {"providers", Value(std::move(providers))}});
}

base::Result<CustomProviderInput> CustomProviderInputFromJson(const Value& value) {
  if (!value.is_object()) return base::Fail("custom provider input must be an object");
  CustomProviderInput in;
  ASSIGN_OR_RETURN(in.base_url, TextMember(value, "baseUrl"));
  ASSIGN_OR_RETURN(in.api, TextMember(value, "api"));
  ASSIGN_OR_RETURN(in.api_key, TextMember(value, "apiKey"));
  const Value* models = value.Find("models");
  if (models != nullptr && !models->is_null()) {
    if (!models->is_array()) return base::Fail("models must be an array");
    for (const Value& m : models->AsArray()) {
      if (!m.is_object()) return base::Fail("a model must be an object");
      CustomModelInput model;
      ASSIGN_OR_RETURN(model.id, TextMember(m, "id"));
      if (const Value* window = m.Find("contextWindow"); window != nullptr && !window->is_null()) {
        if (!window->is_number() || !window->GetInt64())
          return base::Fail("contextWindow must be an integer");
        model.context_window = *window->GetInt64();
      }
      in.models.push_back(std::move(model));
    }
  }
  return in;
}

LLMSettings::LLMSettings(ProviderBundleOptions options, std::function<base::Status()> bootstrap)
    : options_(std::move(options)), bootstrap_(std::move(bootstrap)) {}

base::Result<LLMConfigView> LLMSettings::GetLLMConfig() const {
  ASSIGN_OR_RETURN(std::unique_ptr<engine::config::Store> store, OpenLLMConfig(options_));
  LLMConfigView view;
  std::tie(view.default_provider, view.default_model) = store->Settings();
  auto preselect = [&](LLMProviderView& p) {
    if (p.id == view.default_provider && !view.default_model.empty()) {
      p.model = view.default_model;
    } else if (!p.models.empty()) {
      p.model = p.models.front().id;
    }
  };
  for (const engine::catalog::Vendor& vendor : engine::catalog::Vendors()) {
    LLMProviderView p;
    p.id = vendor.name;
    p.vendor = true;
    p.api = vendor.protocol;
    p.base_url = vendor.base_url;
    p.api_key_set = !store->Key(vendor.name).empty();
    for (const auto& m : vendor.models) p.models.push_back({m.id, m.context_window});
    preselect(p);
    view.providers.push_back(std::move(p));
  }
  for (const auto& [id, custom] : store->Custom()) {
    LLMProviderView p;
    p.id = id;
    p.api = custom.api;
    p.base_url = custom.base_url;
    p.api_key_set = !custom.api_key.empty();
    if (custom.models) {
      for (const auto& m : *custom.models) p.models.push_back({m.id, m.context_window});
    }
    preselect(p);
    view.providers.push_back(std::move(p));
  }
  return view;
}

base::Status LLMSettings::SaveLLMSelection(const std::string& provider, const std::string& model,
                                           const std::string& api_key) {
  const std::string id = Trimmed(provider);
  if (id.empty()) return base::Fail("provider is required");
  ASSIGN_OR_RETURN(std::unique_ptr<engine::config::Store> store, OpenLLMConfig(options_));
  if (!api_key.empty()) {
    if (engine::catalog::Lookup(id).has_value()) {
      RETURN_IF_ERROR(store->SetKey(id, api_key));
    } else {
      engine::config::CustomProviders custom = store->Custom();
      auto it = custom.find(id);
      if (it == custom.end()) {
        return base::Fail(fmt::format("custom provider {} is not in {}", base::text::Quote(id),
                                      engine::config::kModelsFileName));
      }
      RETURN_IF_ERROR(store->UpsertCustomProvider(id, it->second.base_url, it->second.api, api_key,
                                                  it->second.models));
    }
  }
  RETURN_IF_ERROR(store->SetDefault(id, model));
  return bootstrap_ ? bootstrap_() : base::Ok();
}

base::Status LLMSettings::SaveCustomProvider(const std::string& id,
                                             const CustomProviderInput& input) {
  const std::string trimmed = Trimmed(id);
  if (trimmed.empty()) return base::Fail("provider id is required");
  if (engine::catalog::Lookup(trimmed).has_value()) {
    return base::Fail(fmt::format("{} is a built-in vendor — edit it via its key instead",
                                  base::text::Quote(trimmed)));
  }
  if (Trimmed(input.base_url).empty()) {
    return base::Fail("baseUrl is required for a custom provider");
  }
  std::vector<engine::config::CustomModel> models;
  for (const CustomModelInput& m : input.models) {
    if (Trimmed(m.id).empty()) continue;
    models.push_back({m.id, /*reasoning=*/false, m.context_window});
  }
  if (models.empty()) return base::Fail("at least one model id is required");
  ASSIGN_OR_RETURN(std::unique_ptr<engine::config::Store> store, OpenLLMConfig(options_));
  std::string key = input.api_key;
  if (key.empty()) {
    // The page shows every key empty; sending that back must not erase it.
    engine::config::CustomProviders custom = store->Custom();
    if (auto it = custom.find(trimmed); it != custom.end()) key = it->second.api_key;
  }
  return store->UpsertCustomProvider(trimmed, input.base_url, input.api, key, std::move(models));
}

base::Status LLMSettings::DeleteCustomProvider(const std::string& id) {
  if (id == kBuiltinProviderID) {
    return base::Fail(fmt::format("{} is the built-in provider of this build and cannot be deleted",
                                  base::text::Quote(kBuiltinProviderID)));
  }
  ASSIGN_OR_RETURN(std::unique_ptr<engine::config::Store> store, OpenLLMConfig(options_));
  if (store->Settings().first == id) RETURN_IF_ERROR(store->SetDefault("", ""));
  return store->DeleteCustomProvider(id);
}

}  // namespace desktop::services
