// Moving the process into the configured working directory at start-up, with
// the two fallbacks: the default folder, then the current directory.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_SHELL_WORKING_DIRECTORY_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_SHELL_WORKING_DIRECTORY_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error/error.h"

namespace desktop::services::shell {

struct WorkingDirectorySteps {
  // The `working_directory` setting; nullopt when the settings cannot be loaded.
  std::function<std::optional<std::string>()> load_setting;
  // Resolves, creates and enters the folder ("" is the default folder).
  std::function<base::Result<std::filesystem::path>(std::string_view)> apply;
  // Receives warning and log lines, each ending in a line feed.
  std::function<void(std::string_view line)> log;
};

// The settings file and the paths package, lines to standard error.
WorkingDirectorySteps SystemWorkingDirectorySteps();

// The folder now in use, or nullopt when the process kept its current one.
std::optional<std::filesystem::path> ApplyWorkingDirectory(const WorkingDirectorySteps& steps);

}  // namespace desktop::services::shell

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_SHELL_WORKING_DIRECTORY_H_
