#include "engine/shell/windows_shell.h"

#include <cctype>
#include <vector>

namespace engine::shell {
namespace {

std::string LowerWithBackslashes(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

bool IsWslStub(std::string_view path) {
  std::string lower = LowerWithBackslashes(path);
  size_t slash = lower.rfind('\\');
  std::string dir = slash == std::string::npos ? std::string() : lower.substr(0, slash);
  for (std::string_view marker : {"\\windows\\system32", "\\windows\\sysnative", "\\windowsapps"}) {
    if (dir.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> FindWindowsBash(const WindowsShellLookup& lookup) {
  std::vector<std::string> candidates = {
      "C:\\Program Files\\Git\\bin\\bash.exe",
      "C:\\Program Files\\Git\\usr\\bin\\bash.exe",
      "C:\\Program Files (x86)\\Git\\bin\\bash.exe",
  };
  if (auto local = lookup.getenv("LOCALAPPDATA"); local && !local->empty()) {
    std::string base = *local;
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    candidates.push_back(base + "\\Programs\\Git\\bin\\bash.exe");
  }
  for (const std::string& c : candidates) {
    if (lookup.is_file(c)) return c;
  }
  if (auto found = lookup.look_path("bash"); found && !IsWslStub(*found)) return found;
  return std::nullopt;
}

Shell ResolveWindowsShell(const WindowsShellLookup& lookup) {
  if (auto bash = FindWindowsBash(lookup)) return Shell{*bash, {"-c"}, true};
  // "/S": cmd drops the quotes around the command line and runs the text
  // between them as written; without it, its guesswork about those quotes can
  // eat quotes of the command itself.
  return Shell{"cmd", {"/S", "/C"}, false};
}

}  // namespace engine::shell
