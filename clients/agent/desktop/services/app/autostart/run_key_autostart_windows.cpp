#include <fmt/format.h>
#include <windows.h>

#include <optional>

#include "base/fs/utf8_path.h"
#include "base/process/win_text.h"
#include "clients/agent/desktop/services/app/autostart/login_start.h"
#include "clients/agent/desktop/services/app/autostart/run_key_autostart.h"
#include "clients/agent/desktop/services/app/update/detached/detached_process.h"

namespace desktop::services::autostart {
namespace {

base::Error RegistryError(std::string_view op, const std::string& name, LSTATUS code) {
  return base::Error(fmt::format("{} {}\\{}: error {}", op, kRunKeyPath, name, code));
}

// The user's Run key, opened with `access`; created when `create`.
base::Result<HKEY> OpenRunKey(REGSAM access, bool create, const std::string& name) {
  const std::wstring path = base::process::ToWide(kRunKeyPath);
  HKEY key = nullptr;
  LSTATUS code = create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, access,
                                            nullptr, &key, nullptr)
                        : ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key);
  if (code != ERROR_SUCCESS) return base::Fail(RegistryError("open", name, code));
  return key;
}

// What earlier versions wrote: the quoted path alone.
std::string QuotedPath(const std::filesystem::path& executable) {
  return "\"" + base::fs::Utf8FromPath(executable) + "\"";
}

// Paths on Windows name the same file whatever the case of their letters.
bool SameText(const std::string& a, const std::string& b) {
  const std::wstring wa = base::process::ToWide(a);
  const std::wstring wb = base::process::ToWide(b);
  return ::CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::string RunKeyCommand(const std::filesystem::path& executable) {
  return QuotedPath(executable) + " " + kLoginStartArgument;
}

RunKeyAutostart::RunKeyAutostart(RunKeyAutostartOptions options) : options_(std::move(options)) {
  if (!options_.executable) options_.executable = desktop::update::InstalledExecutable;
}

base::Result<std::optional<std::string>> RunKeyAutostart::Command() const {
  HKEY key = nullptr;
  const std::wstring path = base::process::ToWide(kRunKeyPath);
  LSTATUS code = ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key);
  if (code == ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
  if (code != ERROR_SUCCESS) return base::Fail(RegistryError("open", options_.name, code));
  const std::wstring name = base::process::ToWide(options_.name);
  DWORD type = 0;
  DWORD size = 0;
  code = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
  if (code == ERROR_SUCCESS) {
    code = ::RegQueryValueExW(key, name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &size);
  }
  ::RegCloseKey(key);
  if (code == ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
  if (code != ERROR_SUCCESS) return base::Fail(RegistryError("read", options_.name, code));
  data.resize(size / sizeof(wchar_t));
  while (!data.empty() && data.back() == L'\0') data.pop_back();
  return std::optional<std::string>(base::process::ToUtf8(data));
}

base::Result<base::window::AutostartState> RunKeyAutostart::Status() {
  ASSIGN_OR_RETURN(std::optional<std::string> command, Command());
  return base::window::AutostartState{
      .enabled = command.has_value(),
      .location = fmt::format("HKEY_CURRENT_USER\\{}\\{}", kRunKeyPath, options_.name)};
}

base::Status RunKeyAutostart::Enable() {
  ASSIGN_OR_RETURN(std::filesystem::path exe, options_.executable());
  const std::wstring data = base::process::ToWide(RunKeyCommand(exe));
  ASSIGN_OR_RETURN(HKEY key, OpenRunKey(KEY_SET_VALUE, true, options_.name));
  const std::wstring name = base::process::ToWide(options_.name);
  LSTATUS code =
      ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  if (code != ERROR_SUCCESS) return base::Fail(RegistryError("write", options_.name, code));
  return base::Ok();
}

base::Status RunKeyAutostart::Refresh() {
  ASSIGN_OR_RETURN(std::optional<std::string> command, Command());
  if (!command.has_value()) return base::Ok();
  ASSIGN_OR_RETURN(std::filesystem::path exe, options_.executable());
  if (!SameText(*command, QuotedPath(exe))) return base::Ok();
  return Enable();
}

base::Status RunKeyAutostart::Disable() {
  base::Result<HKEY> key = OpenRunKey(KEY_SET_VALUE, false, options_.name);
  if (!key.has_value()) {
    // No Run key at all: nothing to remove.
    return Command().has_value() ? base::Ok() : base::Fail(std::move(key).error());
  }
  const std::wstring name = base::process::ToWide(options_.name);
  LSTATUS code = ::RegDeleteValueW(*key, name.c_str());
  ::RegCloseKey(*key);
  if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) {
    return base::Fail(RegistryError("remove", options_.name, code));
  }
  return base::Ok();
}

}  // namespace desktop::services::autostart
