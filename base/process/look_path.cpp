#include "base/process/look_path.h"

#include <filesystem>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "base/fs/utf8_path.h"
#include "base/process/entry_kind.h"
#include "base/process/environment.h"

namespace base::process {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kListSeparator = ';';
#else
constexpr char kListSeparator = ':';
#endif

// Names and folders are UTF-8 text: a folder such as a user's npm folder may
// hold any letters, which a path made from narrow text would read in the
// ANSI code page on Windows.
#ifdef _WIN32
// From the entry's attributes, without opening it (entry_kind.h): an App
// Execution Alias cannot be opened, so stat fails on it.
bool IsExecutableFile(const fs::path& path) {
  if (path.filename().native().find_first_of(L"*?") != std::wstring::npos) return false;
  WIN32_FIND_DATAW data;
  HANDLE found = ::FindFirstFileW(path.c_str(), &data);
  if (found == INVALID_HANDLE_VALUE) return false;
  ::FindClose(found);
  switch (KindOfEntry(data.dwFileAttributes, data.dwReserved0)) {
    case EntryKind::kFile:
      return true;
    case EntryKind::kLink: {
      std::error_code ec;
      return fs::is_regular_file(path, ec);
    }
    case EntryKind::kOther:
      return false;
  }
  return false;
}
#else
bool IsExecutableFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}
#endif

std::vector<std::string> Candidates(std::string_view name) {
  std::vector<std::string> out{std::string(name)};
#ifdef _WIN32
  // A name without an extension gets each of PATHEXT's, in order.
  if (base::fs::PathFromUtf8(name).extension().empty()) {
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
      if (IsExecutableFile(base::fs::PathFromUtf8(c))) return c;
    }
    return std::nullopt;
  }
  size_t start = 0;
  while (start <= search_path.size()) {
    size_t end = search_path.find(kListSeparator, start);
    if (end == std::string_view::npos) end = search_path.size();
    std::string_view dir = search_path.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || !base::fs::PathFromUtf8(dir).is_absolute()) continue;
    for (const std::string& c : Candidates(name)) {
      fs::path full = base::fs::PathFromUtf8(dir) / base::fs::PathFromUtf8(c);
      if (IsExecutableFile(full)) return base::fs::Utf8FromPath(full);
    }
  }
  return std::nullopt;
}

std::optional<std::string> LookPath(std::string_view name) {
  return LookPath(name, GetEnv("PATH").value_or(""));
}

}  // namespace base::process
