// The model-provider settings of one folder: "settings.json" (the default
// provider and model), "auth.json" (keys of catalog vendors) and
// "models.json" (custom providers), and the resolution of the default into
// everything a model client needs.
//
// Open reads the three files; every setter changes the store's copy and then
// rewrites the whole file. Saves of one folder are serialised through one
// lock per folder for the whole process and an advisory lock on the folder's
// lock file (kLockFileName) across processes, and each save re-reads its file
// under those locks and applies this store's unsaved changes to it, so stores
// opened separately on the same folder, in this process or another, never
// lose each other's entries. Temporaries of saves cut short (which may hold
// keys) are removed when a store opens and before each save of their file.
// Any thread may call any operation.
#ifndef ENGINE_CONFIG_STORE_H_
#define ENGINE_CONFIG_STORE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error/error.h"
#include "engine/config/files.h"
#include "engine/provider/provider.h"

namespace engine::config {

// The default provider resolved for building a client.
struct Resolved {
  std::string provider_id;
  std::string vendor_id;  // the catalog vendor; empty for a custom provider
  std::string model;
  std::string protocol;  // the provider factory name
  std::string api_key;
  std::string base_url;
  int64_t context_window = 0;
  int64_t max_output_tokens = 0;
  bool is_custom = false;
  bool operator==(const Resolved&) const = default;
};

// The factory name for a custom provider's "api" text: "", "openai",
// "openai-completions" and "openai-compatible" give "openai"; "anthropic"
// and "anthropic-messages" give "anthropic"; anything else is used as it is.
std::string ProtocolForAPI(std::string_view api);

class Store {
 public:
  // Changes a client's configuration before it is built.
  using Decorate = std::function<void(provider::ProviderConfig&)>;

  // Reads the folder's three files. Fails with "config: empty home
  // directory", "config: read NAME: ..." or "config: parse NAME: ...".
  static base::Result<std::unique_ptr<Store>> Open(std::filesystem::path home);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // (default provider, default model).
  std::pair<std::string, std::string> Settings() const;
  // The key stored for the provider id in "auth.json", or "".
  std::string Key(const std::string& provider_id) const;
  // A copy of the custom providers.
  CustomProviders Custom() const;

  // Neither value is checked against the catalog or the custom providers.
  base::Status SetDefault(const std::string& provider_id, const std::string& model);
  // Stores {"api_key", key} under the id, or removes the entry when the key
  // is empty; fails with "config: empty provider id" first.
  base::Status SetKey(const std::string& provider_id, const std::string& key);
  // Adds or replaces the whole entry; fails with "config: empty provider id" first.
  base::Status UpsertCustomProvider(const std::string& id, const std::string& base_url,
                                    const std::string& api, const std::string& api_key,
                                    std::optional<std::vector<CustomModel>> models);
  // A missing id changes nothing but the file is still rewritten.
  base::Status DeleteCustomProvider(const std::string& id);

  // The default provider and model: a catalog vendor first (its key from
  // "auth.json" only), else a custom provider.
  base::Result<Resolved> Resolve() const;
  // Resolve, then a client from the default provider registry. The output
  // cap is `max_output_tokens` when above 0, else the resolved limit, else
  // 4096.
  base::Result<std::pair<std::shared_ptr<provider::Provider>, Resolved>> NewProvider(
      int64_t max_output_tokens, const Decorate& decorate = nullptr) const;

  const std::filesystem::path& home() const { return home_; }

 private:
  explicit Store(std::filesystem::path home) : home_(std::move(home)) {}

  // Re-reads one file under the folder lock, applies the unsaved changes and
  // writes it; the merged content becomes the store's copy. On failure the
  // changes stay unsaved, to be written by the next save of that file.
  base::Status SaveSettings();
  base::Status SaveAuth();
  base::Status SaveModels();

  const std::filesystem::path home_;

  mutable std::mutex mu_;  // guards every member below
  config::Settings settings_;
  Auth auth_;
  CustomProviders providers_;
  // Changes not yet written: a whole settings record, and entries to set
  // (a value) or remove (nullopt) by provider id.
  std::optional<config::Settings> unsaved_settings_;
  std::map<std::string, std::optional<AuthEntry>> unsaved_auth_;
  std::map<std::string, std::optional<CustomProvider>> unsaved_providers_;
};

}  // namespace engine::config

#endif  // ENGINE_CONFIG_STORE_H_
