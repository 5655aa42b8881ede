// The counts from the process's handle count and a snapshot of the system's
// threads.
#include <windows.h>
// The snapshot functions, which need windows.h first.
#include <tlhelp32.h>

#include "base/testing/process_counts.h"

namespace base::testing {

size_t OpenDescriptors() {
  DWORD handles = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &handles)) return 0;
  return handles;
}

size_t Threads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  size_t n = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++n;
  }
  CloseHandle(snapshot);
  return n;
}

}  // namespace base::testing
