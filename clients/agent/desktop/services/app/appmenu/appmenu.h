// The application-menu entry of the Linux build: where the entry lives, which
// executable it starts, whether the running executable sits in a volatile
// folder (downloads, desktop, temporary folders) and where an installed copy
// goes; and the installer that copies the executable there and writes the
// entry. Other systems report the feature as unsupported.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_APPMENU_APPMENU_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_APPMENU_APPMENU_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"

namespace desktop::services::appmenu {

inline constexpr char kEntryFileName[] = "zendro-agent.desktop";
inline constexpr char kInstalledName[] = "zendro-agent";
inline constexpr char kUnsupportedDetail[] =
    "only the Linux build ships as a bare executable; Windows and macOS install through their "
    "own mechanisms";
inline constexpr char kLinuxOnly[] = "the application-menu install is Linux-only";

#if defined(__linux__)
inline constexpr bool kSupported = true;
#else
inline constexpr bool kSupported = false;
#endif

struct AppMenuStatus {
  bool supported = false;
  bool installed = false;
  std::string entry_path;  // "entryPath"
  std::string exec;
  std::string current;
  std::string target;
  bool is_volatile = false;  // "volatile"
  std::string detail;

  // The JSON object the page reads.
  std::string ToJson() const;
};

struct MenuEnv {
  std::filesystem::path home;
  std::filesystem::path data_home;  // XDG_DATA_HOME trimmed, else ~/.local/share
  std::filesystem::path bin_dir;    // ~/.local/bin
  std::filesystem::path temp_dir;   // the system's temporary folder ("" when none)
  // XDG_DATA_DIRS, else /usr/local/share and /usr/share: where a package puts
  // the entry it installs for every user.
  std::vector<std::filesystem::path> system_data_dirs;

  std::filesystem::path EntryPath() const;
  // The first system-wide entry that starts `executable` (a packaged
  // install's), or none.
  std::optional<std::filesystem::path> SystemEntryFor(
      const std::filesystem::path& executable) const;
  std::vector<std::filesystem::path> VolatileDirs() const;
  bool IsVolatile(const std::filesystem::path& executable) const;
  std::filesystem::path InstallTarget(const std::filesystem::path& executable) const;
  AppMenuStatus Status(const std::filesystem::path& executable, bool supported) const;
};

// Reads the process environment through `get_env` (nullopt: unset).
using GetEnv = std::function<std::optional<std::string>(const std::string&)>;
base::Result<MenuEnv> MenuEnvFromOS(const GetEnv& get_env);
base::Result<MenuEnv> MenuEnvFromOS();

// The running executable, symbolic links resolved when they can be.
base::Result<std::filesystem::path> CurrentExecutable();

bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The executable an entry starts: the first "Exec=" line's value, unquoted and
// unescaped the way EntryExecLine writes it; "" when unreadable or absent.
std::string ReadEntryExec(const std::filesystem::path& entry_path);
// The "Exec=" line (without line feed) that starts `executable` with no
// arguments: quoted, with quotes, backticks, dollars and backslashes escaped,
// then backslashes escaped again at string level, and "%" doubled.
std::string EntryExecLine(std::string_view executable);

// The menu entry that starts `executable` and shows the icon file `icon`
// (none when empty): the same text whether the program adds itself to a
// user's menu or a package installs it for every user.
std::string DesktopEntryText(std::string_view executable, std::string_view icon);

// Where the program's icon goes below a data folder ("~/.local/share" for a
// user, "/usr/share" for a package); the icon is 256 by 256 pixels.
std::filesystem::path IconPathUnder(const std::filesystem::path& data_home);

// The status for the page; errors end up in `detail`.
AppMenuStatus GetAppMenuStatus(const MenuEnv* env_override = nullptr,
                               const std::filesystem::path* executable_override = nullptr);

// Copies the executable to the install target when that differs (temporary
// file, rename, 0755), writes the entry (and the icon when `icon_png` is not
// empty), and returns the new status.
base::Result<AppMenuStatus> InstallToAppMenu(const MenuEnv& env,
                                             const std::filesystem::path& executable,
                                             std::string_view icon_png);

}  // namespace desktop::services::appmenu

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_APPMENU_APPMENU_H_
