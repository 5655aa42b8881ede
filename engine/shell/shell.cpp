#include "engine/shell/shell.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/process/environment.h"
#include "base/process/look_path.h"
#include "engine/shell/windows_shell.h"

#ifdef _WIN32
#include <windows.h>

#include "base/process/win_text.h"
#else
#include <unistd.h>
#endif

namespace engine::shell {
namespace {

bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

Shell Find() {
#ifdef _WIN32
  WindowsShellLookup lookup{
      .is_file = IsFile,
      .getenv = [](const std::string& name) { return base::process::GetEnv(name); },
      .look_path = [](const std::string& name) { return base::process::LookPath(name); },
  };
  return ResolveWindowsShell(lookup);
#else
  if (IsFile("/bin/bash") && ::access("/bin/bash", X_OK) == 0) {
    return Shell{"/bin/bash", {"-c"}, true};
  }
  return Shell{"/bin/sh", {"-c"}, false};
#endif
}

}  // namespace

std::string Shell::Name() const {
  if (is_bash) return "bash";
  std::string name = path;
  size_t sep = name.find_last_of("/\\");
  if (sep != std::string::npos) name.erase(0, sep + 1);
  if (name.size() > 4) {
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".exe") name.resize(name.size() - 4);
  }
  return name;
}

const Shell& Resolve() {
  static std::once_flag once;
  static Shell shell;
  std::call_once(once, [] { shell = Find(); });
  return shell;
}

void HideConsole(base::process::Options& options) { options.hide_window = true; }

std::string WithUtf8Console(std::string_view line, std::string_view system_folder) {
  if (system_folder.empty()) return std::string(line);
  std::string folder(system_folder);
  if (folder.back() != '\\') folder += '\\';
  // The space before ">" keeps "1" from being read as a handle number.
  return "\"" + folder + "chcp.com\" 65001 >nul 2>&1& " + std::string(line);
}

std::string SystemFolder() {
#ifdef _WIN32
  wchar_t buffer[MAX_PATH];
  const UINT size = ::GetSystemDirectoryW(buffer, MAX_PATH);
  if (size == 0 || size >= MAX_PATH) return "";
  return base::process::ToUtf8(std::wstring_view(buffer, size));
#else
  return "";
#endif
}

}  // namespace engine::shell
