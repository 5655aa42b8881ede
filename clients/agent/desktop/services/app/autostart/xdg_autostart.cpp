#include "clients/agent/desktop/services/app/autostart/xdg_autostart.h"

#include <fmt/core.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/fs/atomic_write.h"
#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/services/app/appmenu/appmenu.h"
#include "clients/agent/desktop/services/app/autostart/desktop_entry_lines.h"
#include "clients/agent/desktop/services/app/autostart/login_start.h"

namespace desktop::services::autostart {

namespace fs = std::filesystem;

namespace {

// The keys the program writes and keeps up to date; every other key of an
// entry is the user's (or the desktop's) and stays as it is.
constexpr std::string_view kTypeKey = "Type";
constexpr std::string_view kVersionKey = "Version";
constexpr std::string_view kNameKey = "Name";
constexpr std::string_view kExecKey = "Exec";
constexpr std::string_view kTerminalKey = "Terminal";
// The two marks of an entry switched off: Hidden=true (the XDG rule, which
// every session manager honours: the entry counts as deleted) and the
// GNOME session's own switch, which its startup settings set to false.
constexpr std::string_view kHiddenKey = "Hidden";
constexpr std::string_view kEnabledKey = "X-GNOME-Autostart-enabled";

using Keys = std::vector<std::pair<std::string_view, std::string>>;

// The value of the Exec key that starts `executable`, `arguments` after it.
std::string ExecValue(const std::string& executable, std::string_view arguments = "") {
  std::string value = appmenu::EntryExecLine(executable).substr(kExecKey.size() + 1);
  if (!arguments.empty()) value += " " + std::string(arguments);
  return value;
}

base::Result<Keys> OwnedKeys(const std::string& name, const fs::path& executable) {
  const std::string exe = executable.string();
  // A control character cannot be carried by an Exec line that launchers
  // read back as the same path.
  for (unsigned char c : exe) {
    if (c < 0x20 || c == 0x7F)
      return base::Fail(fmt::format("executable path {} holds a control character", exe));
  }
  if (exe.empty() || exe.front() != '/')
    return base::Fail(fmt::format("executable path {} is not absolute", exe));
  return Keys{{kTypeKey, "Application"}, {kVersionKey, "1.0"},
              {kNameKey, name},          {kExecKey, ExecValue(exe, kLoginStartArgument)},
              {kTerminalKey, "false"},   {kEnabledKey, "true"}};
}

// Booleans as desktop readers (GLib's key files) take them.
bool IsTrue(const std::optional<std::string>& value) { return value == "true" || value == "1"; }
bool IsFalse(const std::optional<std::string>& value) { return value == "false" || value == "0"; }

bool SwitchedOff(const DesktopEntryLines& entry) {
  return IsTrue(entry.Get(kHiddenKey)) || IsFalse(entry.Get(kEnabledKey));
}

// The entry file's text; nothing when there is no file.
base::Result<std::optional<std::string>> ReadEntry(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    if (ec && ec != std::errc::no_such_file_or_directory)
      return base::Fail(fmt::format("stat {}: {}", path.string(), ec.message()));
    return std::optional<std::string>();
  }
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (in.bad() || !in.is_open()) return base::Fail(fmt::format("read {}: failed", path.string()));
  return std::optional<std::string>(std::move(text));
}

base::Status WriteEntry(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec)
    return base::Fail(fmt::format("create {}: {}", path.parent_path().string(), ec.message()));
  return base::fs::WriteFileAtomic(path, text, 0644);
}

}  // namespace

base::Result<std::string> AutostartEntry(const std::string& name, const fs::path& executable) {
  ASSIGN_OR_RETURN(Keys keys, OwnedKeys(name, executable));
  std::string text = "[Desktop Entry]\n";
  for (const auto& [key, value] : keys) text += fmt::format("{}={}\n", key, value);
  return text;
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
  ASSIGN_OR_RETURN(std::optional<std::string> text, ReadEntry(path));
  const bool enabled = text.has_value() && !SwitchedOff(DesktopEntryLines(*text));
  return base::window::AutostartState{enabled, path.string()};
}

base::Result<fs::path> XdgAutostart::Executable() const {
  return options_.executable ? options_.executable() : appmenu::CurrentExecutable();
}

base::Status XdgAutostart::Enable() {
  ASSIGN_OR_RETURN(fs::path path, EntryPath());
  ASSIGN_OR_RETURN(fs::path exe, Executable());
  ASSIGN_OR_RETURN(Keys keys, OwnedKeys(options_.name, exe));
  ASSIGN_OR_RETURN(std::optional<std::string> text, ReadEntry(path));
  if (!text.has_value()) {
    ASSIGN_OR_RETURN(std::string entry, AutostartEntry(options_.name, exe));
    return WriteEntry(path, entry);
  }
  // The user's keys (a delay, the desktops it runs in) stay; switching on
  // clears both marks of an entry switched off.
  DesktopEntryLines entry(*text);
  for (const auto& [key, value] : keys) entry.Set(key, value);
  if (entry.Get(kHiddenKey).has_value()) entry.Set(kHiddenKey, "false");
  return WriteEntry(path, entry.Text());
}

base::Status XdgAutostart::Refresh() {
  ASSIGN_OR_RETURN(fs::path path, EntryPath());
  ASSIGN_OR_RETURN(std::optional<std::string> text, ReadEntry(path));
  if (!text.has_value()) return base::Ok();
  ASSIGN_OR_RETURN(fs::path exe, Executable());
  DesktopEntryLines entry(*text);
  // Earlier versions wrote the executable alone, exactly so. Only the Exec
  // key changes: an entry switched off stays off, and starts the program in
  // the tray once the user switches it on in the desktop's settings.
  if (entry.Get(kExecKey) != ExecValue(exe.string())) return base::Ok();
  entry.Set(kExecKey, ExecValue(exe.string(), kLoginStartArgument));
  return WriteEntry(path, entry.Text());
}

base::Status XdgAutostart::Disable() {
  ASSIGN_OR_RETURN(fs::path path, EntryPath());
  ASSIGN_OR_RETURN(std::optional<std::string> text, ReadEntry(path));
  if (!text.has_value()) return base::Ok();
  DesktopEntryLines entry(*text);
  // An entry of nothing but the program's own keys goes; one that holds
  // anything of the user's is kept, marked as deleted, so that switching it
  // on again brings the user's keys back.
  if (entry.HoldsOnly(
          {kTypeKey, kVersionKey, kNameKey, kExecKey, kTerminalKey, kEnabledKey, kHiddenKey})) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return base::Fail(fmt::format("remove {}: {}", path.string(), ec.message()));
    return base::Ok();
  }
  entry.Set(kHiddenKey, "true");
  return WriteEntry(path, entry.Text());
}

}  // namespace desktop::services::autostart
