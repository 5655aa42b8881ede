/*
 * Starts a program detached from the console and waits on processes by id. StartDetached builds
 * one quoted command line and hands back only the process id. LaunchPath passes through it, then
 * opens its own handle from that id to watch for an early failure, and WaitForProcessExit opens
 * one the same way.
 */
#include <fmt/format.h>
#include <windows.h>

#include "clients/agent/desktop/services/update/detached_process.h"

namespace desktop::update {
namespace {

// DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP: no console, and Ctrl+C in the
// starter's console does not reach the child.
constexpr DWORD kDetachedFlags = 0x208;

// UTF-8 to UTF-16 in two calls: the first measures, the second fills. Empty input returns early
// because MultiByteToWideChar rejects a length of zero.
std::wstring Widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Quotes one argument so that the usual Windows argument parsing gives it back unchanged.
// Backslashes matter only before a quote: n of them plus the quote become 2n+1 backslashes and the
// quote, so a\"b is written a\\\"b inside the outer quotes.
std::wstring QuoteArg(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
    } else {
      if (c == L'"') out.append(slashes + 1, L'\\');
      slashes = 0;
    }
    out.push_back(c);
  }
  out.append(slashes, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

base::Result<int> StartDetached(const std::filesystem::path& program,
                                const std::vector<std::string>& args,
                                const std::filesystem::path& dir, intptr_t /*shared_lock*/) {
  std::wstring cmd = QuoteArg(program.wstring());
  for (const std::string& a : args) cmd += L" " + QuoteArg(Widen(a));
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  std::wstring wdir = dir.wstring();
  // CreateProcessW may write to the command line, hence the mutable buffer. An empty folder is
  // passed as null, which means the starter's current folder.
  if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, kDetachedFlags, nullptr,
                      wdir.empty() ? nullptr : wdir.c_str(), &si, &pi)) {
    return base::Fail(fmt::format("start {}: error {}", program.string(), GetLastError()));
  }
  // Closing the handles does not end the child.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(pi.dwProcessId);
}

base::Status LaunchPath(const std::filesystem::path& path, std::chrono::milliseconds grace) {
  ASSIGN_OR_RETURN(int pid, StartDetached(path, {}));
  HANDLE h =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return base::Ok();
  DWORD code = 0;
  // Running past the grace period counts as a successful start, and so does ending within it with
  // code 0.
  bool ended = WaitForSingleObject(h, static_cast<DWORD>(grace.count())) == WAIT_OBJECT_0;
  bool failed = ended && GetExitCodeProcess(h, &code) && code != 0;
  CloseHandle(h);
  if (failed) {
    return base::Fail(
        fmt::format("{} exited with status {} right after it started", path.string(), code));
  }
  return base::Ok();
}

bool WaitForProcessExit(int pid, std::chrono::milliseconds limit) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return true;
  DWORD r = WaitForSingleObject(h, static_cast<DWORD>(limit.count()));
  CloseHandle(h);
  return r == WAIT_OBJECT_0;
}

int CurrentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace desktop::update
