// The tests' side of the stand-in runtime: where its builds are, and its
// journal and controls once the window layer has loaded it.
#ifndef BASE_WINDOW_WIN_TESTING_STAND_IN_CLIENT_H_
#define BASE_WINDOW_WIN_TESTING_STAND_IN_CLIENT_H_

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/window/win/testing/stand_in_runtime.h"

namespace base::window::testing {

inline std::filesystem::path TestProgramFolder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, n)).parent_path();
}

// A runtime folder as the registry names it (its last part is the version).
inline std::filesystem::path StandInRuntimeFolder() {
  return TestProgramFolder() / L"stand_in_runtime" / L"120.0.2210.91";
}
// The same runtime with a version resource older than the layer accepts.
inline std::filesystem::path OldStandInRuntimeFolder() {
  return TestProgramFolder() / L"stand_in_old" / L"80.0.361.48";
}

// The loaded stand-in's export `name`, or null before the layer loaded it.
template <typename Fn>
Fn StandInExport(const char* name) {
  HMODULE module = GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The journal's lines that start with `prefix`.
inline std::vector<std::string> StandInJournal(std::string_view prefix = "") {
  auto read = StandInExport<StandInJournalFn>("StandInJournal");
  if (!read) return {};
  std::string text(static_cast<size_t>(read(nullptr, 0)) + 1, '\0');
  text.resize(static_cast<size_t>(read(text.data(), static_cast<int>(text.size()))));
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.starts_with(prefix)) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace base::window::testing

#endif  // BASE_WINDOW_WIN_TESTING_STAND_IN_CLIENT_H_
