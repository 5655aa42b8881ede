// Start at login on Windows: a value named after the program in the user's
// Run key (HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run)
// whose data is the running executable's path in quotes followed by the
// login argument (login_start.h). The value's presence is the state. A small layer over the
// registry's own calls (RegSetValueExW, RegDeleteValueW). Windows only.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_RUN_KEY_AUTOSTART_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_RUN_KEY_AUTOSTART_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error/error.h"
#include "base/window/autostart.h"
#include "clients/agent/desktop/services/app/autostart/xdg_autostart.h"

namespace desktop::services::autostart {

inline constexpr char kRunKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct RunKeyAutostartOptions {
  // The executable the value starts; when empty, where the running program
  // is installed (InstalledExecutable).
  std::function<base::Result<std::filesystem::path>()> executable;
  std::string name = kEntryName;  // the value's name
};

class RunKeyAutostart : public base::window::Autostart {
 public:
  explicit RunKeyAutostart(RunKeyAutostartOptions options = {});

  // `location` names the key and the value.
  base::Result<base::window::AutostartState> Status() override;
  base::Status Enable() override;
  // Removing an absent value is no error.
  base::Status Disable() override;
  // Rewrites a value an earlier version wrote for this executable, which
  // starts it without the login argument, so that a login opens no window.
  // Any other value (none, another program's) stays as it is.
  base::Status Refresh();

  // The value's data as it is stored, nothing when there is none.
  base::Result<std::optional<std::string>> Command() const;

 private:
  RunKeyAutostartOptions options_;
};

// What the value holds to start `executable` at login: the path in quotes,
// so that one with blanks stays one program, and the login argument.
std::string RunKeyCommand(const std::filesystem::path& executable);

}  // namespace desktop::services::autostart

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_RUN_KEY_AUTOSTART_H_
