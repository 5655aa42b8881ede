// Start at login on Linux desktops: an XDG autostart entry, a desktop entry
// file in "$XDG_CONFIG_HOME/autostart" (else "~/.config/autostart") whose Exec
// line starts the running executable with the login argument (login_start.h).
// The entry starts the program unless it is absent or switched off: marked
// Hidden=true, or X-GNOME-Autostart-enabled=false as the desktop's startup
// settings leave it. The program owns the keys it writes (Type, Version,
// Name, Exec, Terminal, X-GNOME-Autostart-enabled); every other line of an
// entry is the user's and is written back as it was.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_XDG_AUTOSTART_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_XDG_AUTOSTART_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error/error.h"
#include "base/window/autostart.h"

namespace desktop::services::autostart {

inline constexpr char kEntryFileName[] = "zendro-agent.desktop";
inline constexpr char kEntryName[] = "ZENDRO Agent";

struct XdgAutostartOptions {
  // A variable of the process environment (nullopt: unset); the process's
  // own when empty.
  std::function<std::optional<std::string>(const std::string&)> get_env;
  // The executable the entry starts; the running one when empty.
  std::function<base::Result<std::filesystem::path>()> executable;
  std::string file_name = kEntryFileName;
  std::string name = kEntryName;
};

class XdgAutostart : public base::window::Autostart {
 public:
  explicit XdgAutostart(XdgAutostartOptions options = {});

  base::Result<base::window::AutostartState> Status() override;
  // Writes the program's keys and clears both marks of an entry switched off.
  base::Status Enable() override;
  // Removes an entry of nothing but the program's keys, and marks one that
  // holds anything else Hidden=true. An absent entry is no error.
  base::Status Disable() override;
  // Gives the login argument to the Exec line an earlier version wrote for
  // this executable, which starts it without it, so that a login opens no
  // window; whether the entry is switched on stays as it is. Any other entry
  // (none, another program's) stays as it is.
  base::Status Refresh();

  // Where the entry goes: "autostart" in XDG_CONFIG_HOME when that is an
  // absolute path, else in "$HOME/.config".
  base::Result<std::filesystem::path> EntryPath() const;

 private:
  std::optional<std::string> Env(const std::string& name) const;
  base::Result<std::filesystem::path> Executable() const;

  XdgAutostartOptions options_;
};

// The whole new entry file that starts `executable` with the login argument.
base::Result<std::string> AutostartEntry(const std::string& name,
                                         const std::filesystem::path& executable);

}  // namespace desktop::services::autostart

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_XDG_AUTOSTART_H_
