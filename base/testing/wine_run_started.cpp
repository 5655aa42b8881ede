// Linked into every Windows test program (cmake/package.cmake): before any
// other static initialiser, it creates the file that ZK_WINE_RUN_STARTED
// names, so scripts/wine-run can tell a program whose own code ran and then
// failed from one that Wine ended before it started. The variable is then
// removed, so the programs a test starts do not create the file in its place.
#ifdef _WIN32

#include <windows.h>

namespace {

__attribute__((constructor(101))) void ReportStarted() {
  // The name is ASCII here: scripts/wine-run looks for it in the program's
  // file to know that the program reports its start.
  constexpr const char* kName = "ZK_WINE_RUN_STARTED";
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA(kName, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  SetEnvironmentVariableA(kName, nullptr);
}

}  // namespace

#endif  // _WIN32
