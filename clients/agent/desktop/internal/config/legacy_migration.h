// The one-time move of the model settings of older versions (the "llm_" keys
// of "config.json") into the provider settings files of the data folder:
// catalog vendors' keys into "auth.json", other providers into "models.json"
// and the active one as the default in "settings.json".
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_CONFIG_LEGACY_MIGRATION_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_CONFIG_LEGACY_MIGRATION_H_

#include <string_view>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/config/environment.h"

namespace desktop::config {

// Moves the legacy settings found in the settings file's bytes into the
// provider settings store opened on env.data_dir(); warnings go to env.warn.
// False when the bytes hold no legacy settings (or cannot be read as them);
// true once everything is written, after which the caller drops the legacy
// keys. A failure may leave some of the provider files written: running
// again repeats the same writes.
base::Result<bool> MigrateLegacyLLM(std::string_view file_bytes, const Environment& env);

}  // namespace desktop::config

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_CONFIG_LEGACY_MIGRATION_H_
