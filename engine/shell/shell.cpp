#include "engine/shell/shell.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/process/environment.h"
#include "base/process/look_path.h"
#include "engine/shell/windows_shell.h"

#ifndef _WIN32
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

}  // namespace engine::shell
