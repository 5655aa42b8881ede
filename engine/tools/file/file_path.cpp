#include "engine/tools/file/file_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/fs/path_error.h"

namespace engine::tools {
namespace {

bool IsSeparator(char c) { return c == '/'; }

}  // namespace

base::Result<std::string> AbsPath(std::string_view path) {
  if (!path.empty() && IsSeparator(path.front())) return CleanPath(path);
  std::string cwd(4096, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return base::Fail(base::fs::PathError("getwd", ".", errno));
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(cwd.find('\0'));
  return JoinPath(cwd, path);
}

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && IsSeparator(path.back())) path.remove_suffix(1);
  if (path.size() == 1 && IsSeparator(path.front())) return "/";
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Extension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (IsSeparator(c)) break;
    if (c == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

base::Result<std::string> UserHomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // A service started without HOME still has an account entry.
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::string(found->pw_dir);
  }
  return base::Fail("$HOME is not defined", base::ErrorKind::kNotFound);
}

}  // namespace engine::tools
