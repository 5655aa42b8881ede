#include "engine/tools/file/file_path.h"

#include <filesystem>
#include <system_error>

#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"
#include "base/process/environment.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace engine::tools {

base::Result<std::string> AbsPath(std::string_view path) {
  const std::filesystem::path given = base::fs::PathFromUtf8(path);
  if (given.is_absolute()) return CleanPath(path);
  // On Windows this also completes "\dir" and "C:dir" with the working
  // folder's drive or the drive's own working folder.
  std::error_code error;
  const std::filesystem::path full = given.empty() ? std::filesystem::current_path(error)
                                                   : std::filesystem::absolute(given, error);
  if (error) return base::Fail(base::fs::PathError("getwd", ".", base::fs::ErrnoOfCode(error)));
  return CleanPath(base::fs::Utf8FromPath(full));
}

std::string BaseName(std::string_view path) {
  path.remove_prefix(VolumeNameLength(path));
  if (path.empty()) return ".";
  while (path.size() > 1 && IsPathSeparator(path.back())) path.remove_suffix(1);
  if (path.size() == 1 && IsPathSeparator(path.front())) return std::string(path);
  size_t i = path.size();
  while (i > 0 && !IsPathSeparator(path[i - 1])) --i;
  return std::string(path.substr(i));
}

std::string DirName(std::string_view path) {
  const size_t volume = VolumeNameLength(path);
  size_t end = path.size();
  while (end > volume && !IsPathSeparator(path[end - 1])) --end;
  return std::string(path.substr(0, volume)) + CleanPath(path.substr(volume, end - volume));
}

std::string Extension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (IsPathSeparator(c)) break;
    if (c == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

base::Result<std::string> UserHomeDir() {
#ifdef _WIN32
  if (auto home = base::process::GetEnv("USERPROFILE"); home && !home->empty()) return *home;
  return base::Fail("%userprofile% is not defined", base::ErrorKind::kNotFound);
#else
  if (auto home = base::process::GetEnv("HOME"); home && !home->empty()) return *home;
  // A service started without HOME still has an account entry.
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::string(found->pw_dir);
  }
  return base::Fail("$HOME is not defined", base::ErrorKind::kNotFound);
#endif
}

}  // namespace engine::tools
