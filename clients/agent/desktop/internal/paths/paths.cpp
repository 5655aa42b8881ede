#include "clients/agent/desktop/internal/paths/paths.h"

#include <optional>

#include "clients/agent/desktop/internal/paths/file_ops.h"
#include "clients/agent/desktop/internal/paths/migrate.h"

namespace desktop::paths {

namespace stdfs = std::filesystem;

Folders::Folders(Environment env) : env_(std::move(env)), warnings_(env_.warn) {}

base::Result<stdfs::path> Folders::DataDir() {
  ASSIGN_OR_RETURN(stdfs::path home, env_.home_dir());
  stdfs::path data = home / kDataFolderName;
  {
    std::lock_guard<std::mutex> lock(migrate_mu_);
    if (env_.user_config_dir) {
      base::Result<stdfs::path> config = env_.user_config_dir();
      if (config && !config->empty()) {
        internal::MigrateTree(*config / kPreviousFolderName, data, home, warnings_);
      }
    }
    internal::MigrateOldestData(home / kOldestFolderName, data, warnings_);
  }
  RETURN_IF_ERROR(internal::MakeOwnerOnlyDir(data));
  return data;
}

Folders& Default() {
  static Folders* folders = new Folders();  // never destroyed: used until exit
  return *folders;
}

base::Result<stdfs::path> DataDir() { return Default().DataDir(); }
base::Result<stdfs::path> WorkingDir(std::string_view setting) {
  return Default().WorkingDir(setting);
}
base::Result<stdfs::path> ApplyWorkingDir(std::string_view setting) {
  return Default().ApplyWorkingDir(setting);
}

}  // namespace desktop::paths
