#include "base/testing/folder_link.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/fs/system_path.h"
#endif

namespace base::testing {

#ifdef _WIN32

namespace {

bool IsWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool IsLink(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Wine's Unix name for a Windows path (kernel32's wine_get_unix_file_name),
// as the UTF-16 text of its UTF-8 bytes; "" when there is none.
std::wstring UnixName(const std::wstring& path) {
  using UnixFileName = char*(CDECL*)(const wchar_t*);
  auto unix_file_name = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_file_name == nullptr) return L"";
  char* name = unix_file_name(path.c_str());
  if (name == nullptr) return L"";
  std::wstring wide;
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
  if (n > 1) {
    wide.resize(n);
    ::MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), n);
    wide.resize(n - 1);
  }
  ::HeapFree(::GetProcessHeap(), 0, name);
  return wide;
}

// Runs the Unix program /bin/`program` on two Windows paths given by their
// Unix names, as Wine starts a Unix program as it does a Windows one, and
// waits until `done` holds (the wait on the process may end first).
bool RunUnix(const wchar_t* program, const wchar_t* option, const std::wstring& first,
             const std::wstring& second, const std::function<bool()>& done) {
  std::wstring command = std::wstring(L"/bin/") + program + L" " + option;
  for (const std::wstring* path : {&first, &second}) {
    if (path->empty()) continue;
    const std::wstring unix_name = UnixName(*path);
    if (unix_name.empty()) return false;
    command += L" \"" + unix_name + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const std::wstring image = std::wstring(L"Z:\\bin\\") + program;
  if (!::CreateProcessW(image.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return false;
  }
  ::WaitForSingleObject(process.hProcess, 10000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

bool MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  const std::wstring at = base::fs::SystemPath(link);
  if (IsWine()) {
    return RunUnix(L"ln", L"-s", base::fs::SystemPath(target), at, [&] { return IsLink(at); });
  }
  if (!::CreateSymbolicLinkW(
          at.c_str(), base::fs::SystemPath(target).c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return false;
  }
  return IsLink(at);
}

bool FolderLinksCanBeRemoved() { return !IsWine(); }

bool RemoveTreeWithLinks(const std::filesystem::path& path) {
  if (!IsWine()) return false;
  const std::wstring at = base::fs::SystemPath(path);
  return RunUnix(L"rm", L"-rf", at, L"",
                 [&] { return ::GetFileAttributesW(at.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

#else

bool MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code made;
  std::filesystem::create_directory_symlink(target, link, made);
  return !made;
}

bool FolderLinksCanBeRemoved() { return true; }

bool RemoveTreeWithLinks(const std::filesystem::path& /*path*/) { return false; }

#endif

}  // namespace base::testing
