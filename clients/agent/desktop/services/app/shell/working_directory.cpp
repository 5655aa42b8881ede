#include "clients/agent/desktop/services/app/shell/working_directory.h"

#include <fmt/core.h>

#include <cstdio>

#include "base/text/quote.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/internal/paths/paths.h"

namespace desktop::services::shell {

WorkingDirectorySteps SystemWorkingDirectorySteps() {
  return {
      []() -> std::optional<std::string> {
        auto record = config::Load();
        if (!record) return std::nullopt;
        return record->working_directory;
      },
      [](std::string_view setting) { return paths::ApplyWorkingDir(setting); },
      [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
      },
  };
}

std::optional<std::filesystem::path> ApplyWorkingDirectory(const WorkingDirectorySteps& steps) {
  std::string wanted = steps.load_setting().value_or("");
  auto applied = steps.apply(wanted);
  if (!applied && !wanted.empty()) {
    steps.log(fmt::format("warning: working directory {} failed ({}), falling back to default\n",
                          base::text::Quote(wanted), applied.error().message()));
    applied = steps.apply("");
  }
  if (!applied) {
    steps.log(fmt::format("warning: default workspace failed ({}), keeping current directory\n",
                          applied.error().message()));
    return std::nullopt;
  }
  steps.log(fmt::format("working directory: {}\n", applied->string()));
  return *applied;
}

}  // namespace desktop::services::shell
