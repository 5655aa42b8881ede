/*
 * Builds a model provider from the settings in the data folder and returns it together with the
 * state and settings it was built from. The folder is looked up and the settings are opened on
 * each call. An error at any step returns before a bundle exists.
 */
#include "clients/agent/desktop/services/chat/provider_bundle.h"

#include "clients/agent/desktop/internal/paths/paths.h"
#include "engine/provider/defaults/defaults.h"

namespace desktop::services {

namespace {

base::Result<std::filesystem::path> DataDirOf(const ProviderBundleOptions& options) {
  if (options.data_dir) return options.data_dir();
  return paths::DataDir();
}

}  // namespace

base::Result<std::unique_ptr<engine::config::Store>> OpenLLMConfig(
    const ProviderBundleOptions& options) {
  ASSIGN_OR_RETURN(std::filesystem::path dir, DataDirOf(options));
  return engine::config::Store::Open(dir);
}

base::Result<ProviderBundle> NewProviderBundle(const ProviderBundleOptions& options,
                                               std::shared_ptr<agent::ImageGrants> grants) {
  engine::provider::defaults::InitDefaultRegistry();
  ASSIGN_OR_RETURN(std::filesystem::path dir, DataDirOf(options));
  ASSIGN_OR_RETURN(std::unique_ptr<engine::config::Store> store, engine::config::Store::Open(dir));
  // Filled in before rules copies the pointer, so the decorator and the returned bundle share one
  // set.
  if (!grants) grants = std::make_shared<agent::ImageGrants>();
  auto state = agent::NewSessionState(agent::NewSessionID());
  agent::ContentRules rules{dir / kAttachmentsFolderName, grants};
  ASSIGN_OR_RETURN(auto made, store->NewProvider(0, agent::NewProviderDecorator({}, state, rules,
                                                                                options.policies)));
  ProviderBundle bundle;
  bundle.provider = std::move(made.first);
  // The decorator was given this same state object, so its current id is the one the provider
  // sends as the session header.
  bundle.state = std::move(state);
  bundle.window = made.second.context_window;
  bundle.base_url = made.second.base_url;
  bundle.api_key = made.second.api_key;
  bundle.image_grants = std::move(grants);
  return bundle;
}

ProviderBundleFactory MakeProviderBundleFactory(ProviderBundleOptions options) {
  // The factory keeps its own options, so it can outlive the caller's, and each call makes a new
  // bundle with a new session id.
  return [options = std::move(options)](std::shared_ptr<agent::ImageGrants> grants) {
    return NewProviderBundle(options, std::move(grants));
  };
}

}  // namespace desktop::services
