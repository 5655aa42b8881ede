// A settings-file environment for tests of the hub's services: the data
// folder is a test's own, the environment has no variables, the random
// source is fixed and warnings are dropped.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_TESTING_SETTINGS_ENV_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_TESTING_SETTINGS_ENV_H_

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "clients/agent/desktop/internal/config/environment.h"

namespace desktop::services::testing {

inline config::Environment SettingsEnv(const std::filesystem::path& data_dir) {
  config::Environment env;
  env.data_dir = [data_dir]() -> base::Result<std::filesystem::path> { return data_dir; };
  env.get_env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  env.random_bytes = [](std::span<unsigned char> out) -> base::Status {
    std::fill(out.begin(), out.end(), static_cast<unsigned char>(0x5a));
    return base::Ok();
  };
  env.warn = [](std::string_view) {};
  return env;
}

}  // namespace desktop::services::testing

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_TESTING_SETTINGS_ENV_H_
