// Start at login on Windows: a value named after the program in the user's
// Run key (HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run)
// whose data is the running executable's path in quotes followed by the
// login argument (login_start.h). Windows' own startup switches (Settings >
// Apps > Startup, Task Manager's Startup tab) leave that value alone and
// mark a program switched off in a binary value of the same name under
// kStartupApprovedPath, so the program starts at login when the Run value is
// there and no such mark says off. A small layer over the registry's own
// calls (RegSetValueExW, RegDeleteValueW). Windows only.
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
// The switches' marks: a first byte of 02 or 06 lets the program start; 03
// or 07 (followed by when it was switched off) is off. Any other mark is
// taken as off: switching on removes it, which leaves the state of a program
// that was never switched off, the one Windows starts whatever the mark's
// form.
inline constexpr char kStartupApprovedPath[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

struct RunKeyAutostartOptions {
  // The executable the value starts; when empty, where the running program
  // is installed (InstalledExecutable).
  std::function<base::Result<std::filesystem::path>()> executable;
  std::string name = kEntryName;  // the value's name
};

class RunKeyAutostart : public base::window::Autostart {
 public:
  explicit RunKeyAutostart(RunKeyAutostartOptions options = {});

  // On when the Run value is there and not marked off; `location` names the
  // Run key and the value.
  base::Result<base::window::AutostartState> Status() override;
  // Writes the Run value and removes the value's mark.
  base::Status Enable() override;
  // Removes the Run value, which alone keeps the program from starting; the
  // mark, Windows' own, stays. Removing an absent value is no error.
  base::Status Disable() override;
  // Rewrites a value an earlier version wrote for this executable, which
  // starts it without the login argument, so that a login opens no window.
  // The mark stays: a program switched off in Windows stays off. Any other
  // value (none, another program's) stays as it is.
  base::Status Refresh();

  // The value's data as it is stored, nothing when there is none.
  base::Result<std::optional<std::string>> Command() const;

 private:
  base::Status WriteCommand();

  RunKeyAutostartOptions options_;
};

// What the value holds to start `executable` at login: the path in quotes,
// so that one with blanks stays one program, and the login argument.
std::string RunKeyCommand(const std::filesystem::path& executable);

}  // namespace desktop::services::autostart

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_RUN_KEY_AUTOSTART_H_
