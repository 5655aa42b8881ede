#include <fmt/format.h>
#include <windows.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "base/fs/utf8_path.h"
#include "base/process/win_text.h"
#include "clients/agent/desktop/services/app/autostart/login_start.h"
#include "clients/agent/desktop/services/app/autostart/run_key_autostart.h"
#include "clients/agent/desktop/services/app/update/detached/detached_process.h"

namespace desktop::services::autostart {
namespace {

base::Error RegistryError(std::string_view op, std::string_view path, const std::string& name,
                          LSTATUS code) {
  return base::Error(fmt::format("{} {}\\{}: error {}", op, path, name, code));
}

// The data of the value `name` of the user's key `path`, as stored; nothing
// when the key or the value is absent.
base::Result<std::optional<std::string>> ReadValue(std::string_view path, const std::string& name) {
  HKEY key = nullptr;
  LSTATUS code = ::RegOpenKeyExW(HKEY_CURRENT_USER, base::process::ToWide(path).c_str(), 0,
                                 KEY_QUERY_VALUE, &key);
  if (code == ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
  if (code != ERROR_SUCCESS) return base::Fail(RegistryError("open", path, name, code));
  const std::wstring wname = base::process::ToWide(name);
  std::string data;
  DWORD size = 0;
  code = ::RegQueryValueExW(key, wname.c_str(), nullptr, nullptr, nullptr, &size);
  // Another program may make the value longer between the two calls.
  while (code == ERROR_SUCCESS || code == ERROR_MORE_DATA) {
    data.resize(size);
    code = ::RegQueryValueExW(key, wname.c_str(), nullptr, nullptr,
                              reinterpret_cast<BYTE*>(data.data()), &size);
    if (code == ERROR_SUCCESS) {
      data.resize(size);
      break;
    }
  }
  ::RegCloseKey(key);
  if (code == ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
  if (code != ERROR_SUCCESS) return base::Fail(RegistryError("read", path, name, code));
  return std::optional<std::string>(std::move(data));
}

// Removes the value `name` of the user's key `path`; an absent key or value
// is no error.
base::Status DeleteValue(std::string_view path, const std::string& name) {
  HKEY key = nullptr;
  LSTATUS code = ::RegOpenKeyExW(HKEY_CURRENT_USER, base::process::ToWide(path).c_str(), 0,
                                 KEY_SET_VALUE, &key);
  if (code == ERROR_FILE_NOT_FOUND) return base::Ok();
  if (code != ERROR_SUCCESS) return base::Fail(RegistryError("open", path, name, code));
  code = ::RegDeleteValueW(key, base::process::ToWide(name).c_str());
  ::RegCloseKey(key);
  if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND)
    return base::Fail(RegistryError("remove", path, name, code));
  return base::Ok();
}

// Whether a mark of Windows' startup switches lets the program start.
bool MarkLetsItStart(std::string_view mark) {
  return !mark.empty() && (mark.front() == '\x02' || mark.front() == '\x06');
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
  ASSIGN_OR_RETURN(std::optional<std::string> data, ReadValue(kRunKeyPath, options_.name));
  if (!data.has_value()) return std::optional<std::string>();
  std::wstring text(data->size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), data->data(), text.size() * sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return std::optional<std::string>(base::process::ToUtf8(text));
}

base::Result<base::window::AutostartState> RunKeyAutostart::Status() {
  ASSIGN_OR_RETURN(std::optional<std::string> command, Command());
  bool enabled = command.has_value();
  if (enabled) {
    ASSIGN_OR_RETURN(std::optional<std::string> mark,
                     ReadValue(kStartupApprovedPath, options_.name));
    enabled = !mark.has_value() || MarkLetsItStart(*mark);
  }
  return base::window::AutostartState{
      .enabled = enabled,
      .location = fmt::format("HKEY_CURRENT_USER\\{}\\{}", kRunKeyPath, options_.name)};
}

base::Status RunKeyAutostart::WriteCommand() {
  ASSIGN_OR_RETURN(std::filesystem::path exe, options_.executable());
  const std::wstring data = base::process::ToWide(RunKeyCommand(exe));
  const std::wstring path = base::process::ToWide(kRunKeyPath);
  HKEY key = nullptr;
  LSTATUS code = ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                   nullptr, &key, nullptr);
  if (code != ERROR_SUCCESS)
    return base::Fail(RegistryError("open", kRunKeyPath, options_.name, code));
  const std::wstring name = base::process::ToWide(options_.name);
  code = ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  if (code != ERROR_SUCCESS)
    return base::Fail(RegistryError("write", kRunKeyPath, options_.name, code));
  return base::Ok();
}

base::Status RunKeyAutostart::Enable() {
  RETURN_IF_ERROR(WriteCommand());
  // Without a mark the value is in the state of a program never switched
  // off, which Windows starts; rewriting the mark as "on" would rest on its
  // form, which Windows does not document.
  return DeleteValue(kStartupApprovedPath, options_.name);
}

base::Status RunKeyAutostart::Refresh() {
  ASSIGN_OR_RETURN(std::optional<std::string> command, Command());
  if (!command.has_value()) return base::Ok();
  ASSIGN_OR_RETURN(std::filesystem::path exe, options_.executable());
  if (!SameText(*command, QuotedPath(exe))) return base::Ok();
  return WriteCommand();
}

base::Status RunKeyAutostart::Disable() { return DeleteValue(kRunKeyPath, options_.name); }

}  // namespace desktop::services::autostart
