// The program's two places on disk.
//
// The data folder (".zendro-agent" in the home folder) holds every file the
// program keeps; other packages ask DataDir for it and build their paths below
// it. Before handing it out, DataDir moves in the data of the two folders that
// earlier versions used ("zendro-agent" in the per-user configuration folder,
// and the settings and chat history of ".velmora" in the home folder); any
// migration problem is only a warning. The data folder is created owner-only.
//
// The working directory is where shell commands and the file tools act: the
// process's current directory, chosen from the `working_directory` setting.
//
// The process uses one Folders (Default()), whose lock serialises migrations
// and whose warn-once set prints each migration warning once per process.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_PATHS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_PATHS_H_

#include <filesystem>
#include <mutex>
#include <string_view>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/paths/environment.h"
#include "clients/agent/desktop/internal/paths/warnings.h"

namespace desktop::paths {

inline constexpr std::string_view kDataFolderName = ".zendro-agent";
inline constexpr std::string_view kPreviousFolderName = "zendro-agent";
inline constexpr std::string_view kOldestFolderName = ".velmora";
inline constexpr std::string_view kWorkspaceFolderName = "workspace";

class Folders {
 public:
  explicit Folders(Environment env = Environment::System());

  // Finds the home folder, migrates the earlier folders, creates the data
  // folder (mode 0700, when missing) and returns its path. Fails only when the
  // home folder cannot be found or the folder cannot be created.
  base::Result<std::filesystem::path> DataDir();

  // Resolves a `working_directory` setting to a clean absolute path, creating
  // nothing: blank gives the data folder's "workspace", a leading "~" the home
  // folder, a relative path is taken inside the home folder.
  base::Result<std::filesystem::path> WorkingDir(std::string_view setting);

  // Resolves the setting, creates the folder and makes it the process's
  // current directory; on failure the current directory is unchanged.
  base::Result<std::filesystem::path> ApplyWorkingDir(std::string_view setting);

 private:
  Environment env_;
  std::mutex migrate_mu_;  // held while the earlier folders are migrated
  internal::Warnings warnings_;
};

// The process's Folders over the real environment.
Folders& Default();

base::Result<std::filesystem::path> DataDir();
base::Result<std::filesystem::path> WorkingDir(std::string_view setting);
base::Result<std::filesystem::path> ApplyWorkingDir(std::string_view setting);

}  // namespace desktop::paths

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_PATHS_H_
