#include "base/process/environment.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>

#ifdef _WIN32
#include <windows.h>

#include "base/process/win_text.h"
#else
// C linkage, as <unistd.h> gives it where that header declares it too.
extern "C" char** environ;
#endif

namespace base::process {
namespace {

// Guards reads and writes of the process's environment done through this file.
std::mutex& EnvMutex() {
  static std::mutex mu;
  return mu;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool NameEquals(std::string_view a, std::string_view b) {
#ifdef _WIN32
  return Upper(a) == Upper(b);
#else
  return a == b;
#endif
}

std::string_view EntryName(std::string_view entry) {
  // On Windows an entry may start with '=' ("=C:=C:\dir"): the name then runs
  // to the second '='.
  size_t eq = entry.find('=', entry.empty() ? 0 : 1);
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

}  // namespace

Environment Environment::Current() {
  std::vector<std::string> entries;
  std::lock_guard lock(EnvMutex());
#ifdef _WIN32
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) entries.push_back(ToUtf8(e));
    FreeEnvironmentStringsW(block);
  }
#else
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
#endif
  return Environment(std::move(entries));
}

std::optional<std::string> Environment::Get(std::string_view name) const {
  for (const std::string& entry : entries_) {
    std::string_view n = EntryName(entry);
    if (NameEquals(n, name)) {
      return n.size() < entry.size() ? entry.substr(n.size() + 1) : std::string();
    }
  }
  return std::nullopt;
}

void Environment::Set(std::string_view name, std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  for (std::string& existing : entries_) {
    if (NameEquals(EntryName(existing), name)) {
      existing = std::move(entry);
      return;
    }
  }
  entries_.push_back(std::move(entry));
}

void Environment::Unset(std::string_view name) {
  std::erase_if(entries_, [&](const std::string& e) { return NameEquals(EntryName(e), name); });
}

void Environment::RemoveSecrets() {
  std::erase_if(entries_, [](const std::string& e) { return IsSecretVariable(EntryName(e)); });
}

Environment ChildEnvironment() {
  Environment env = Environment::Current();
  env.RemoveSecrets();
  return env;
}

bool IsSecretVariable(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kExact = {
      "ZENDRO_AGENT_SECRET_KEY", "ANTHROPIC_API_KEY", "OPENAI_API_KEY",
      "ORVANE_TAVILY_API_KEY",   "TAVILY_API_KEY",    "ANTHROPIC_AUTH_TOKEN",
  };
  std::string upper = Upper(name);
  std::string_view u = upper;
  if (std::find(kExact.begin(), kExact.end(), u) != kExact.end()) return true;
  if (u.ends_with("_API_KEY") || u.ends_with("_SECRET_KEY")) return true;
  // The program's own variables that hold keys, secrets or tokens.
  if (u.starts_with("ZENDRO_") || u.starts_with("ORVANE_")) {
    return u.find("KEY") != std::string_view::npos || u.find("SECRET") != std::string_view::npos ||
           u.find("TOKEN") != std::string_view::npos;
  }
  return false;
}

std::optional<std::string> GetEnv(const std::string& name) {
  std::lock_guard lock(EnvMutex());
#ifdef _WIN32
  std::wstring wname = ToWide(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(n);
  return ToUtf8(value);
#else
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
#endif
}

void SetEnv(const std::string& name, const std::string& value) {
  std::lock_guard lock(EnvMutex());
#ifdef _WIN32
  SetEnvironmentVariableW(ToWide(name).c_str(), ToWide(value).c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

}  // namespace base::process
