// ConfigService: the page's view of the settings file. It reads the file
// afresh on every GetConfig (so a record the page writes back carries what
// other writers stored meanwhile) and writes what the page saves.
//
// Secrets stay in the host: the memory secret is never sent, the sign-in
// token is sent as a fixed mask (account/masked_token.h), and a save keeps the stored
// secret always and the stored token whenever the page sends the mask back.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_SETTINGS_CONFIG_SERVICE_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_SETTINGS_CONFIG_SERVICE_H_

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/internal/config/environment.h"

namespace desktop::services {

class Dispatcher;

inline constexpr char kConfigServiceName[] = "ConfigService";
inline constexpr char kWorkingDirUnusable[] = "工作目录不可用（配置未保存）";

struct ConfigServiceOptions {
  config::Environment env = config::Environment::System();
  // Resolves, creates and enters the working folder of a saved record.
  std::function<base::Result<std::filesystem::path>(std::string_view setting)> apply_working_dir;
};

class ConfigService {
 public:
  // Loads the file; when it cannot be read or parsed, holds the first-run
  // settings instead.
  explicit ConfigService(ConfigServiceOptions options = {});

  // The file's record as JSON (every key, unknown ones included), without
  // secret_key and with auth_token masked. When the file cannot be loaded the
  // record held from before is returned.
  base::json::Value GetConfig();
  // Enters the record's working folder first; when that fails nothing is held
  // or written. Then holds and writes the record, keeping the stored memory
  // secret, and the stored token when auth_token is the mask.
  base::Status SaveConfig(config::Config record);
  // The process's current directory; "" when it cannot be read.
  std::string GetWorkingDir();

  // The record held, secrets included (host side only).
  config::Config Held() const;

 private:
  ConfigServiceOptions options_;
  mutable std::mutex mu_;  // guards held_
  config::Config held_;
};

// Binds GetConfig, SaveConfig and GetWorkingDir under "ConfigService".
void RegisterConfigService(Dispatcher& dispatcher, ConfigService& service);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_SETTINGS_CONFIG_SERVICE_H_
