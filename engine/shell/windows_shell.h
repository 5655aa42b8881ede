// Finding Git Bash on Windows.
// Pure logic (over injected look-ups), so it is compiled and tested on every
// system; Resolve uses it with the real file system and environment on
// Windows.
#ifndef ENGINE_SHELL_WINDOWS_SHELL_H_
#define ENGINE_SHELL_WINDOWS_SHELL_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/shell/shell.h"

namespace engine::shell {

struct WindowsShellLookup {
  // True when the file exists and is not a folder.
  std::function<bool(const std::string& path)> is_file;
  std::function<std::optional<std::string>(const std::string& name)> getenv;
  // The program's full path on the executable search path.
  std::function<std::optional<std::string>(const std::string& name)> look_path;
};

// Git Bash in its usual install folders, then "bash" on the search path unless
// that is the stub that launches the Windows Subsystem for Linux. The
// per-user folder under LOCALAPPDATA is skipped when that variable is unset,
// so no program is taken from a path relative to the current directory.
std::optional<std::string> FindWindowsBash(const WindowsShellLookup& lookup);

// True when the program's folder (lower-cased) lies in the system folders
// where the Windows Subsystem for Linux puts its "bash" launcher.
bool IsWslStub(std::string_view path);

// Git Bash with "-c" when found, else "cmd" with "/S /C".
Shell ResolveWindowsShell(const WindowsShellLookup& lookup);

}  // namespace engine::shell

#endif  // ENGINE_SHELL_WINDOWS_SHELL_H_
