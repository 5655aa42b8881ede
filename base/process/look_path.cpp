#include "base/process/look_path.h"

#include <filesystem>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/process/environment.h"

namespace base::process {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kListSeparator = ';';
#else
constexpr char kListSeparator = ':';
#endif

// Names are UTF-8: a path made from narrow text reads it in Windows' ANSI
// code page, where other names would change.
fs::path Path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string Text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool IsExecutableFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
#ifdef _WIN32
  return true;
#else
  return ::access(path.c_str(), X_OK) == 0;
#endif
}

std::vector<std::string> Candidates(std::string_view name) {
  std::vector<std::string> out{std::string(name)};
#ifdef _WIN32
  // A name without an extension gets each of PATHEXT's, in order.
  if (Path(name).extension().empty()) {
    std::string exts = GetEnv("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD");
    out.clear();
    size_t start = 0;
    while (start <= exts.size()) {
      size_t end = exts.find(';', start);
      if (end == std::string::npos) end = exts.size();
      if (end > start) out.push_back(std::string(name) + exts.substr(start, end - start));
      start = end + 1;
    }
  }
#endif
  return out;
}

bool HasSeparator(std::string_view name) {
#ifdef _WIN32
  return name.find_first_of("\\/:") != std::string_view::npos;
#else
  return name.find('/') != std::string_view::npos;
#endif
}

}  // namespace

std::optional<std::string> LookPath(std::string_view name, std::string_view search_path) {
  if (name.empty()) return std::nullopt;
  if (HasSeparator(name)) {
    for (const std::string& c : Candidates(name)) {
      if (IsExecutableFile(Path(c))) return c;
    }
    return std::nullopt;
  }
  size_t start = 0;
  while (start <= search_path.size()) {
    size_t end = search_path.find(kListSeparator, start);
    if (end == std::string_view::npos) end = search_path.size();
    std::string_view dir = search_path.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || !Path(dir).is_absolute()) continue;
    for (const std::string& c : Candidates(name)) {
      fs::path full = Path(dir) / Path(c);
      if (IsExecutableFile(full)) return Text(full);
    }
  }
  return std::nullopt;
}

std::optional<std::string> LookPath(std::string_view name) {
  return LookPath(name, GetEnv("PATH").value_or(""));
}

}  // namespace base::process
