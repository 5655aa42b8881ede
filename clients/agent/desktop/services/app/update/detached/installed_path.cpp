#include <string>
#include <string_view>
#include <system_error>

#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/services/app/update/detached/detached_process.h"

namespace desktop::update {

std::filesystem::path InstalledPathOf(const std::filesystem::path& running) {
  constexpr std::string_view kOldSide = ".old";
  const std::string name = base::fs::Utf8FromPath(running.filename());
  if (name.size() <= kOldSide.size() || !name.ends_with(kOldSide)) return running;
  std::filesystem::path installed =
      running.parent_path() / base::fs::PathFromUtf8(name.substr(0, name.size() - kOldSide.size()));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(installed, ec)) return running;
  return installed;
}

base::Result<std::filesystem::path> InstalledExecutable() {
  ASSIGN_OR_RETURN(std::filesystem::path running, RunningExecutable());
  return InstalledPathOf(running);
}

}  // namespace desktop::update
