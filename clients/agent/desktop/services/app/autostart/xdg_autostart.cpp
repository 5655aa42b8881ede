#include "clients/agent/desktop/services/app/autostart/xdg_autostart.h"

#include <fmt/core.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/fs/atomic_write.h"
#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/services/app/appmenu/appmenu.h"
#include "clients/agent/desktop/services/app/autostart/login_start.h"

namespace desktop::services::autostart {

namespace fs = std::filesystem;

namespace {

// The first Exec line of an entry, as it stands; empty when there is none.
std::string ExecLine(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("Exec=")) return line;
  }
  return "";
}

bool HiddenEntry(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool in_main_group = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (in_main_group && (line == "Hidden=true" || line == "Hidden = true")) return true;
  }
  return false;
}

}  // namespace

base::Result<std::string> AutostartEntry(const std::string& name, const fs::path& executable) {
  const std::string exe = executable.string();
  // A control character cannot be carried by an Exec line that launchers
  // read back as the same path.
  for (unsigned char c : exe) {
    if (c < 0x20 || c == 0x7F)
      return base::Fail(fmt::format("executable path {} holds a control character", exe));
  }
  if (exe.empty() || exe.front() != '/')
    return base::Fail(fmt::format("executable path {} is not absolute", exe));
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         name + "\n" + appmenu::EntryExecLine(exe) + " " + kLoginStartArgument +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

XdgAutostart::XdgAutostart(XdgAutostartOptions options) : options_(std::move(options)) {}

std::optional<std::string> XdgAutostart::Env(const std::string& name) const {
  if (options_.get_env) return options_.get_env(name);
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

base::Result<fs::path> XdgAutostart::EntryPath() const {
  std::string config = Env("XDG_CONFIG_HOME").value_or("");
  // A relative XDG_CONFIG_HOME is invalid and must be ignored.
  if (!config.empty() && config.front() == '/')
    return base::fs::PathFromUtf8(config) / "autostart" / options_.file_name;
  std::string home = Env("HOME").value_or("");
  if (home.empty()) return base::Fail("cannot find the home folder: HOME is not set");
  return base::fs::PathFromUtf8(home) / ".config" / "autostart" / options_.file_name;
}

base::Result<base::window::AutostartState> XdgAutostart::Status() {
  ASSIGN_OR_RETURN(fs::path path, EntryPath());
  std::error_code ec;
  bool exists = fs::is_regular_file(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return base::Fail(fmt::format("stat {}: {}", path.string(), ec.message()));
  return base::window::AutostartState{exists && !HiddenEntry(path), path.string()};
}

base::Result<fs::path> XdgAutostart::Executable() const {
  return options_.executable ? options_.executable() : appmenu::CurrentExecutable();
}

base::Status XdgAutostart::Enable() {
  ASSIGN_OR_RETURN(fs::path path, EntryPath());
  ASSIGN_OR_RETURN(fs::path exe, Executable());
  ASSIGN_OR_RETURN(std::string entry, AutostartEntry(options_.name, exe));
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec)
    return base::Fail(fmt::format("create {}: {}", path.parent_path().string(), ec.message()));
  return base::fs::WriteFileAtomic(path, entry, 0644);
}

base::Status XdgAutostart::Refresh() {
  ASSIGN_OR_RETURN(fs::path path, EntryPath());
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || HiddenEntry(path)) return base::Ok();
  ASSIGN_OR_RETURN(fs::path exe, Executable());
  // Earlier versions wrote the executable alone, exactly so.
  if (ExecLine(path) != appmenu::EntryExecLine(exe.string())) return base::Ok();
  return Enable();
}

base::Status XdgAutostart::Disable() {
  ASSIGN_OR_RETURN(fs::path path, EntryPath());
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return base::Fail(fmt::format("remove {}: {}", path.string(), ec.message()));
  return base::Ok();
}

}  // namespace desktop::services::autostart
