#include <fmt/format.h>
#include <windows.h>

#include "base/fs/utf8_path.h"
#include "base/process/command_line.h"
#include "base/process/win_text.h"
#include "clients/agent/desktop/services/app/update/detached/detached_process.h"

namespace desktop::update {
namespace {

// DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP: no console, and Ctrl+C in the
// starter's console does not reach the child.
constexpr DWORD kDetachedFlags = 0x208;

bool Start(const std::wstring& program, std::wstring& cmd, const std::wstring& dir, DWORD flags,
           PROCESS_INFORMATION& pi) {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  return CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi) != 0;
}

// The started process's handles; the caller closes them.
base::Result<PROCESS_INFORMATION> StartProcess(const std::filesystem::path& program,
                                               const std::vector<std::string>& args,
                                               const std::filesystem::path& dir) {
  std::wstring cmd = base::process::ToWide(
      base::process::WindowsCommandLine(base::fs::Utf8FromPath(program), args));
  std::wstring wprogram = program.wstring();
  std::wstring wdir = dir.wstring();
  PROCESS_INFORMATION pi{};
  // Out of the starter's job when that job allows it, so that a launcher
  // which ends its job's processes with it does not end the helper too.
  if (!Start(wprogram, cmd, wdir, kDetachedFlags | CREATE_BREAKAWAY_FROM_JOB, pi) &&
      !Start(wprogram, cmd, wdir, kDetachedFlags, pi)) {
    return base::Fail(
        fmt::format("start {}: error {}", base::fs::Utf8FromPath(program), GetLastError()));
  }
  CloseHandle(pi.hThread);
  return pi;
}

}  // namespace

// The install lock is not handed on here (a lock belongs to one handle):
// the helper takes it itself once this process has ended.
base::Result<int> StartDetached(const std::filesystem::path& program,
                                const std::vector<std::string>& args,
                                const std::filesystem::path& dir, intptr_t /*shared_lock*/) {
  ASSIGN_OR_RETURN(PROCESS_INFORMATION pi, StartProcess(program, args, dir));
  CloseHandle(pi.hProcess);
  return static_cast<int>(pi.dwProcessId);
}

base::Status LaunchPath(const std::filesystem::path& path, std::chrono::milliseconds grace) {
  // In its own folder: a process's current folder cannot be removed on
  // Windows, and the helper's folder it would inherit is removed at the
  // program's next start. The handle from the start is waited on, so a
  // program that fails at once is seen even after its id is reused.
  ASSIGN_OR_RETURN(PROCESS_INFORMATION pi, StartProcess(path, {}, path.parent_path()));
  DWORD code = 0;
  bool ended = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(grace.count())) == WAIT_OBJECT_0;
  bool failed = ended && GetExitCodeProcess(pi.hProcess, &code) && code != 0;
  CloseHandle(pi.hProcess);
  if (failed) {
    return base::Fail(fmt::format("{} exited with status {} right after it started",
                                  base::fs::Utf8FromPath(path), code));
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

base::Result<std::filesystem::path> RunningExecutable() {
  // The buffer grows until the whole name fits (paths past MAX_PATH).
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return base::Fail(fmt::format("GetModuleFileNameW: error {}", GetLastError()));
    if (n < name.size()) {
      name.resize(n);
      // check-paths: wide text
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
}

}  // namespace desktop::update
