#include "base/testing/scoped_env.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace base::testing {
namespace {

#ifdef _WIN32
std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

void Set(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring wide_name = Wide(name);
  const std::wstring wide_value = value.has_value() ? Wide(*value) : std::wstring();
  _wputenv_s(wide_name.c_str(), wide_value.c_str());  // "" clears it
  SetEnvironmentVariableW(wide_name.c_str(), value.has_value() ? wide_value.c_str() : nullptr);
}
#else
void Set(const std::string& name, const std::optional<std::string>& value) {
  if (value.has_value()) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}
#endif

}  // namespace

#ifdef _WIN32
const char* const kTempFolderVariable = "TMP";
const char* const kHomeFolderVariable = "USERPROFILE";
#else
const char* const kTempFolderVariable = "TMPDIR";
const char* const kHomeFolderVariable = "HOME";
#endif

ScopedEnv::ScopedEnv(std::initializer_list<std::pair<std::string, const char*>> vars) {
  for (const auto& [name, value] : vars) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    Set(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Set(it->first, it->second);
}

}  // namespace base::testing
