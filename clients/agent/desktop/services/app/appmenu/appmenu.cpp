#include "clients/agent/desktop/services/app/appmenu/appmenu.h"

#include <fmt/core.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/fs/atomic_write.h"
#include "base/fs/utf8_path.h"
#include "base/json/value.h"
#include "base/json/writer.h"

namespace desktop::services::appmenu {

namespace fs = std::filesystem;

namespace {

std::string TrimSpace(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

fs::path Clean(const fs::path& p) {
  fs::path out = p.lexically_normal();
  std::string s = out.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return base::fs::PathFromUtf8(s);
}

}  // namespace

std::string AppMenuStatus::ToJson() const {
  base::json::Value v = base::json::Value::MakeObject({
      {"supported", supported},
      {"installed", installed},
      {"entryPath", entry_path},
      {"exec", exec},
      {"current", current},
      {"target", target},
      {"volatile", is_volatile},
      {"detail", detail},
  });
  return base::json::Write(v);
}

fs::path MenuEnv::EntryPath() const { return data_home / "applications" / kEntryFileName; }

std::optional<fs::path> MenuEnv::SystemEntryFor(const fs::path& executable) const {
  for (const fs::path& dir : system_data_dirs) {
    fs::path entry = dir / "applications" / kEntryFileName;
    std::string exec = ReadEntryExec(entry);
    if (!exec.empty() && Clean(exec) == Clean(executable)) return entry;
  }
  return std::nullopt;
}

std::vector<fs::path> MenuEnv::VolatileDirs() const {
  std::vector<fs::path> dirs;
  for (const char* name : {"Downloads", "下载", "Desktop", "桌面", "tmp"})
    dirs.push_back(home / base::fs::PathFromUtf8(name));
  dirs.emplace_back("/tmp");
  if (!temp_dir.empty()) dirs.push_back(temp_dir);
  return dirs;
}

bool MenuEnv::IsVolatile(const fs::path& executable) const {
  for (const fs::path& dir : VolatileDirs()) {
    // A volatile folder that holds the home folder itself never counts.
    if (IsInside(home, dir)) continue;
    if (IsInside(executable, dir)) return true;
  }
  return false;
}

fs::path MenuEnv::InstallTarget(const fs::path& executable) const {
  return IsVolatile(executable) ? bin_dir / kInstalledName : executable;
}

AppMenuStatus MenuEnv::Status(const fs::path& executable, bool supported) const {
  AppMenuStatus s;
  s.entry_path = base::fs::Utf8FromPath(EntryPath());
  std::error_code ec;
  // A package's own entry counts when the user has none: it starts this copy.
  if (!fs::exists(EntryPath(), ec)) {
    if (std::optional<fs::path> system = SystemEntryFor(executable))
      s.entry_path = base::fs::Utf8FromPath(*system);
  }
  s.exec = ReadEntryExec(base::fs::PathFromUtf8(s.entry_path));
  s.current = base::fs::Utf8FromPath(executable);
  s.target = base::fs::Utf8FromPath(InstallTarget(executable));
  s.is_volatile = IsVolatile(executable);
  s.supported = supported;
  if (supported) {
    s.installed = fs::exists(s.entry_path, ec);
  } else {
    s.detail = kUnsupportedDetail;
  }
  return s;
}

base::Result<MenuEnv> MenuEnvFromOS(const GetEnv& get_env) {
  std::string home = get_env("HOME").value_or("");
  if (home.empty()) return base::Fail("cannot locate the home directory: $HOME is not defined");
  MenuEnv env;
  env.home = home;
  std::string data_home = TrimSpace(get_env("XDG_DATA_HOME").value_or(""));
  env.data_home =
      data_home.empty() ? env.home / ".local" / "share" : base::fs::PathFromUtf8(data_home);
  env.bin_dir = env.home / ".local" / "bin";
  std::string tmp = get_env("TMPDIR").value_or("");
  env.temp_dir = tmp.empty() ? fs::path("/tmp") : base::fs::PathFromUtf8(tmp);
  std::string dirs = TrimSpace(get_env("XDG_DATA_DIRS").value_or(""));
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // Relative entries are invalid in the list and are skipped.
    if (fs::path dir = dirs.substr(start, end - start); dir.is_absolute())
      env.system_data_dirs.push_back(dir);
    start = end + 1;
  }
  return env;
}

base::Result<MenuEnv> MenuEnvFromOS() {
  return MenuEnvFromOS([](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  });
}

base::Result<fs::path> CurrentExecutable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return base::Fail("cannot find the running executable: " + ec.message());
  fs::path resolved = fs::canonical(exe, ec);
  return ec ? exe : resolved;
}

bool IsInside(const fs::path& path, const fs::path& folder) {
  fs::path rel = Clean(path).lexically_relative(Clean(folder));
  if (rel.empty()) return false;
  std::string r = rel.string();
  if (r == ".") return true;
  if (r == ".." || r.rfind("../", 0) == 0) return false;
  return true;
}

std::string EntryExecLine(std::string_view executable) {
  // Argument level: inside double quotes, these four take a backslash.
  std::string quoted;
  for (char c : executable) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  // String level: every backslash is written twice; field codes: "%" twice.
  std::string line = "Exec=\"";
  for (char c : quoted) {
    if (c == '\\')
      line += "\\\\";
    else if (c == '%')
      line += "%%";
    else
      line += c;
  }
  line += '"';
  return line;
}

std::string ReadEntryExec(const fs::path& entry_path) {
  std::ifstream in(entry_path, std::ios::binary);
  if (!in) return "";
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Exec=", 0) != 0) continue;
    std::string value = TrimSpace(std::string_view(line).substr(5));
    bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (quoted) value = value.substr(1, value.size() - 2);
    // String level first ("\\" is one backslash), then the quoted argument's
    // escapes, then "%%".
    std::string level1;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') {
        level1 += '\\';
        ++i;
      } else {
        level1 += value[i];
      }
    }
    std::string out;
    for (size_t i = 0; i < level1.size(); ++i) {
      char c = level1[i];
      if (c == '\\' && i + 1 < level1.size()) {
        char n = level1[i + 1];
        if (n == '"' || n == '\\' || (quoted && (n == '`' || n == '$'))) {
          out += n;
          ++i;
          continue;
        }
      }
      if (quoted && c == '%' && i + 1 < level1.size() && level1[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      out += c;
    }
    return out;
  }
  return "";
}

std::string DesktopEntryText(std::string_view executable, std::string_view icon) {
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=ZENDRO Agent\n"
      "Comment=ZENDRO Agent Desktop\n" +
      EntryExecLine(executable) + "\n";
  if (!icon.empty()) entry += "Icon=" + std::string(icon) + "\n";
  entry += "Terminal=false\nCategories=Education;\n";
  return entry;
}

fs::path IconPathUnder(const fs::path& data_home) {
  return data_home / "icons" / "hicolor" / "256x256" / "apps" / "zendro-agent.png";
}

AppMenuStatus GetAppMenuStatus(const MenuEnv* env_override, const fs::path* executable_override) {
  MenuEnv env;
  if (env_override) {
    env = *env_override;
  } else {
    auto found = MenuEnvFromOS();
    if (!found) return AppMenuStatus{.detail = found.error().message()};
    env = *found;
  }
  fs::path exe;
  if (executable_override) {
    exe = *executable_override;
  } else {
    auto found = CurrentExecutable();
    if (!found) return AppMenuStatus{.detail = found.error().message()};
    exe = *found;
  }
  return env.Status(exe, kSupported);
}

base::Result<AppMenuStatus> InstallToAppMenu(const MenuEnv& env, const fs::path& executable,
                                             std::string_view icon_png) {
  if (!kSupported) return base::Fail(kLinuxOnly);
  fs::path target = env.InstallTarget(executable);
  std::error_code ec;
  if (Clean(target) != Clean(executable)) {
    std::ifstream in(executable, std::ios::binary);
    if (!in) return base::Fail(fmt::format("read {}: cannot open", executable.string()));
    std::stringstream bytes;
    bytes << in.rdbuf();
    fs::create_directories(target.parent_path(), ec);
    if (ec)
      return base::Fail(fmt::format("create {}: {}", target.parent_path().string(), ec.message()));
    RETURN_IF_ERROR(base::fs::WriteFileAtomic(target, bytes.str(), 0755));
  }
  std::string icon_path;
  if (!icon_png.empty()) {
    fs::path icon = IconPathUnder(env.data_home);
    fs::create_directories(icon.parent_path(), ec);
    if (ec)
      return base::Fail(fmt::format("create {}: {}", icon.parent_path().string(), ec.message()));
    RETURN_IF_ERROR(base::fs::WriteFileAtomic(icon, icon_png, 0644));
    icon_path = icon.string();
  }
  std::string entry = DesktopEntryText(target.string(), icon_path);
  fs::create_directories(env.EntryPath().parent_path(), ec);
  if (ec)
    return base::Fail(
        fmt::format("create {}: {}", env.EntryPath().parent_path().string(), ec.message()));
  RETURN_IF_ERROR(base::fs::WriteFileAtomic(env.EntryPath(), entry, 0644));
  return env.Status(executable, true);
}

}  // namespace desktop::services::appmenu
