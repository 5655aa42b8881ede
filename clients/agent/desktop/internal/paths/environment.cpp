#include "clients/agent/desktop/internal/paths/environment.h"

#include "base/fs/utf8_path.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace desktop::paths {
namespace {

namespace stdfs = std::filesystem;

#if defined(_WIN32)
// Windows keeps the environment in UTF-16: the wide form reads any name.
stdfs::path GetEnvPath(const wchar_t* name) {
  const wchar_t* value = ::_wgetenv(name);
  // check-paths: wide text
  return value == nullptr ? stdfs::path() : stdfs::path(value);
}
#else
std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}
#endif

base::Result<stdfs::path> SystemHomeDir() {
#if defined(_WIN32)
  stdfs::path home = GetEnvPath(L"USERPROFILE");
  if (!home.empty()) return home;
  return base::Fail("home directory not found: %USERPROFILE% is not set",
                    base::ErrorKind::kNotFound);
#else
  std::string home = GetEnv("HOME");
  if (!home.empty()) return base::fs::PathFromUtf8(home);
  // A service started without HOME still has an account entry.
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return base::fs::PathFromUtf8(found->pw_dir);
  }
  return base::Fail("home directory not found: $HOME is not set", base::ErrorKind::kNotFound);
#endif
}

base::Result<stdfs::path> SystemUserConfigDir() {
#if defined(_WIN32)
  stdfs::path dir = GetEnvPath(L"APPDATA");
  if (dir.empty()) {
    return base::Fail("%AppData% is not set", base::ErrorKind::kNotFound);
  }
  return dir;
#elif defined(__APPLE__)
  std::string home = GetEnv("HOME");
  if (home.empty()) return base::Fail("$HOME is not set", base::ErrorKind::kNotFound);
  return base::fs::PathFromUtf8(home) / "Library" / "Application Support";
#else
  std::string dir = GetEnv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  if (!dir.empty() && dir.front() == '/') return base::fs::PathFromUtf8(dir);
  std::string home = GetEnv("HOME");
  if (home.empty()) {
    return base::Fail("neither $XDG_CONFIG_HOME nor $HOME are defined", base::ErrorKind::kNotFound);
  }
  return base::fs::PathFromUtf8(home) / ".config";
#endif
}

void WriteToStandardError(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

Environment Environment::System() {
  return Environment{
      .home_dir = SystemHomeDir,
      .user_config_dir = SystemUserConfigDir,
      .warn = WriteToStandardError,
  };
}

}  // namespace desktop::paths
