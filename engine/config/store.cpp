#include "engine/config/store.h"

#include <fmt/core.h>

#include "engine/config/file_io.h"
#include "engine/config/folder_lock.h"

namespace engine::config {
namespace {

// The decoded file, or nullopt when it is missing or has zero bytes.
template <typename T>
base::Result<std::optional<T>> ReadFile(const std::filesystem::path& folder, const char* name,
                                        base::Result<T> (*decode)(std::string_view)) {
  ASSIGN_OR_RETURN(std::optional<std::string> text, ReadSettingsFile(folder, name));
  if (!text || text->empty()) return std::optional<T>();
  auto decoded = decode(*text);
  if (!decoded) {
    return base::Fail(
        base::Error::Wrap(fmt::format("config: parse {}", name), std::move(decoded).error()));
  }
  return std::optional<T>(std::move(*decoded));
}

// Applies unsaved entries (a value sets, nullopt removes) to a map.
template <typename Map, typename Changes>
void Apply(const Changes& changes, Map& map) {
  for (const auto& [id, change] : changes) {
    if (change) {
      map[id] = *change;
    } else {
      map.erase(id);
    }
  }
}

}  // namespace

base::Result<std::unique_ptr<Store>> Store::Open(std::filesystem::path home) {
  if (home.empty()) return base::Fail("config: empty home directory");
  std::unique_ptr<Store> store(new Store(std::move(home)));
  // Temporaries of saves cut short may hold keys the user has since cleared.
  static constexpr const char* kFiles[] = {kSettingsFileName, kAuthFileName, kModelsFileName};
  {
    std::lock_guard folder(FolderLock(store->home_));
    RemoveLeftovers(store->home_, kFiles);
  }
  ASSIGN_OR_RETURN(auto settings, ReadFile(store->home_, kSettingsFileName, DecodeSettings));
  ASSIGN_OR_RETURN(auto auth, ReadFile(store->home_, kAuthFileName, DecodeAuth));
  ASSIGN_OR_RETURN(auto providers, ReadFile(store->home_, kModelsFileName, DecodeModels));
  if (settings) store->settings_ = std::move(*settings);
  if (auth) store->auth_ = std::move(*auth);
  if (providers) store->providers_ = std::move(*providers);
  return store;
}

std::pair<std::string, std::string> Store::Settings() const {
  std::lock_guard lock(mu_);
  return {settings_.default_provider, settings_.default_model};
}

std::string Store::Key(const std::string& provider_id) const {
  std::lock_guard lock(mu_);
  auto it = auth_.find(provider_id);
  return it == auth_.end() ? std::string() : it->second.key;
}

CustomProviders Store::Custom() const {
  std::lock_guard lock(mu_);
  return providers_;
}

base::Status Store::SetDefault(const std::string& provider_id, const std::string& model) {
  std::lock_guard folder(FolderLock(home_));
  std::lock_guard lock(mu_);
  settings_ = {provider_id, model};
  unsaved_settings_ = settings_;
  return SaveSettings();
}

base::Status Store::SetKey(const std::string& provider_id, const std::string& key) {
  if (provider_id.empty()) return base::Fail("config: empty provider id");
  std::lock_guard folder(FolderLock(home_));
  std::lock_guard lock(mu_);
  if (key.empty()) {
    auth_.erase(provider_id);
    unsaved_auth_[provider_id] = std::nullopt;
  } else {
    AuthEntry entry{kAuthTypeAPIKey, key};
    auth_[provider_id] = entry;
    unsaved_auth_[provider_id] = entry;
  }
  return SaveAuth();
}

base::Status Store::UpsertCustomProvider(const std::string& id, const std::string& base_url,
                                         const std::string& api, const std::string& api_key,
                                         std::optional<std::vector<CustomModel>> models) {
  if (id.empty()) return base::Fail("config: empty provider id");
  std::lock_guard folder(FolderLock(home_));
  std::lock_guard lock(mu_);
  CustomProvider entry{base_url, api, api_key, std::move(models)};
  providers_[id] = entry;
  unsaved_providers_[id] = std::move(entry);
  return SaveModels();
}

base::Status Store::DeleteCustomProvider(const std::string& id) {
  std::lock_guard folder(FolderLock(home_));
  std::lock_guard lock(mu_);
  providers_.erase(id);
  unsaved_providers_[id] = std::nullopt;
  return SaveModels();
}

base::Status Store::SaveSettings() {
  ASSIGN_OR_RETURN(base::fs::FileLock lock, BeginSave(home_, kSettingsFileName));
  // The record is written whole, so there is nothing on disk to merge.
  config::Settings merged = unsaved_settings_.value_or(settings_);
  RETURN_IF_ERROR(ReplaceSettingsFile(home_, kSettingsFileName, EncodeSettings(merged)));
  settings_ = std::move(merged);
  unsaved_settings_.reset();
  return base::Ok();
}

base::Status Store::SaveAuth() {
  // Other processes save under the same lock file, so nothing changes the
  // file between this re-read and the rename.
  ASSIGN_OR_RETURN(base::fs::FileLock lock, BeginSave(home_, kAuthFileName));
  ASSIGN_OR_RETURN(auto on_disk, ReadFile(home_, kAuthFileName, DecodeAuth));
  Auth merged = on_disk.value_or(Auth());
  Apply(unsaved_auth_, merged);
  auth_ = merged;
  RETURN_IF_ERROR(ReplaceSettingsFile(home_, kAuthFileName, EncodeAuth(merged)));
  unsaved_auth_.clear();
  return base::Ok();
}

base::Status Store::SaveModels() {
  ASSIGN_OR_RETURN(base::fs::FileLock lock, BeginSave(home_, kModelsFileName));
  ASSIGN_OR_RETURN(auto on_disk, ReadFile(home_, kModelsFileName, DecodeModels));
  CustomProviders merged = on_disk.value_or(CustomProviders());
  Apply(unsaved_providers_, merged);
  providers_ = merged;
  RETURN_IF_ERROR(ReplaceSettingsFile(home_, kModelsFileName, EncodeModels(merged)));
  unsaved_providers_.clear();
  return base::Ok();
}

std::string ProtocolForAPI(std::string_view api) {
  static const std::map<std::string, std::string, std::less<>> kAliases = {
      {"", "openai"},
      {"openai", "openai"},
      {"openai-completions", "openai"},
      {"openai-compatible", "openai"},
      {"anthropic", "anthropic"},
      {"anthropic-messages", "anthropic"},
  };
  auto it = kAliases.find(api);
  return it == kAliases.end() ? std::string(api) : it->second;
}

}  // namespace engine::config
