/*
 * Carries out the writable file on Win32 handles wrapped in C runtime descriptors. Open creates
 * the handle, empties the file if asked, and passes ownership to a descriptor; the offset reads
 * and writes and the size query then fetch the handle back from it, while Truncate stays with the
 * runtime call. Windows error codes are turned into errno values before they leave.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "base/fs/io.h"
#include "base/fs/path_error.h"
#include "base/fs/system_path.h"
#include "clients/agent/desktop/internal/knowledge/writable_file.h"

namespace desktop::knowledge {
namespace {

// Must be called straight after the failing call, since another Windows call may overwrite the
// thread's last error.
base::Error LastError() {
  return base::fs::SystemCallError(base::fs::ErrnoFromWindows(::GetLastError()));
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// Splits a 64-bit offset into two 32-bit halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// ReadFile and WriteFile count bytes in a 32-bit DWORD, so larger requests go in pieces of at most
// 1 GiB: 2.5 GiB takes at least three calls.
constexpr size_t kMaxTransfer = 1u << 30;

}  // namespace

base::Result<WritableFile> WritableFile::Open(const std::filesystem::path& path, Mode mode) {
  HANDLE handle = ::CreateFileW(base::fs::SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return base::Fail(
        base::fs::PathError("open", path, base::fs::ErrnoFromWindows(::GetLastError())));
  }
  // OPEN_ALWAYS keeps the content of an existing file. A new handle stands at position 0, so
  // setting the end there empties it.
  if (mode == Mode::kReplace && !::SetEndOfFile(handle)) {
    // Saved first, because CloseHandle may change the last error.
    const DWORD code = ::GetLastError();
    ::CloseHandle(handle);
    return base::Fail(base::fs::PathError("open", path, base::fs::ErrnoFromWindows(code)));
  }
  // The descriptor owns the handle from here on; with _O_APPEND the runtime
  // moves to the end before each write.
  int flags = _O_RDWR | _O_BINARY | (mode == Mode::kAppend ? _O_APPEND : 0);
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  // No descriptor took the handle over, so it has to be closed here or it would leak.
  if (fd < 0) {
    ::CloseHandle(handle);
    return base::Fail(base::fs::PathError("open", path, EMFILE));
  }
  return WritableFile(fd);
}

base::Result<size_t> WritableFile::ReadAt(void* data, size_t size, uint64_t offset) const {
  auto* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    OVERLAPPED at = At(offset + done);
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min(size - done, kMaxTransfer));
    if (!::ReadFile(HandleOf(fd_.get()), p + done, want, &n, &at)) {
      // With an explicit offset, a read starting at or past the end fails with this code; it means
      // a short result, not an error.
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return base::Fail(LastError());
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

base::Status WritableFile::WriteAt(const void* data, size_t size, uint64_t offset) {
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    OVERLAPPED at = At(offset + done);
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min(size - done, kMaxTransfer));
    if (!::WriteFile(HandleOf(fd_.get()), p + done, want, &n, &at)) return base::Fail(LastError());
    done += n;
  }
  return base::Ok();
}

base::Status WritableFile::Truncate(uint64_t size) {
  // _chsize_s returns the errno value itself, so GetLastError is not consulted.
  if (errno_t err = ::_chsize_s(fd_.get(), static_cast<long long>(size)); err != 0) {
    return base::Fail(base::fs::SystemCallError(err));
  }
  return base::Ok();
}

base::Result<uint64_t> WritableFile::Size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(HandleOf(fd_.get()), &size)) return base::Fail(LastError());
  return static_cast<uint64_t>(size.QuadPart);
}

}  // namespace desktop::knowledge
