// What the data folder and working directory are found from: the user's home
// folder, the operating system's per-user configuration folder and where
// warnings go. System() gives the real ones; tests pass their own so that no
// process-wide variable has to change.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_ENVIRONMENT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_ENVIRONMENT_H_

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error/error.h"

namespace desktop::paths {

struct Environment {
  // The user's home folder; fails when it cannot be determined.
  std::function<base::Result<std::filesystem::path>()> home_dir;
  // The per-user configuration folder (on Windows the roaming application
  // data folder); fails when it cannot be determined.
  std::function<base::Result<std::filesystem::path>()> user_config_dir;
  // Receives each warning line whole ("warning: ...\n").
  std::function<void(std::string_view line)> warn;

  // $HOME (else the account's entry), the platform's configuration folder and
  // standard error.
  static Environment System();
};

}  // namespace desktop::paths

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_ENVIRONMENT_H_
