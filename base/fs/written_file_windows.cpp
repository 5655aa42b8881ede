/*
 * Does the same file work through Win32 calls, with errors turned into errno values so that
 * callers see the same kinds as on POSIX. OpenForWriting starts with a Win32 handle and wraps it
 * in a C runtime descriptor, which the flush and the close then take. Unique files and folders
 * share one retry loop that differs just in the call that creates the entry. Paths pass through
 * SystemPath before they reach the system.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "base/fs/path_error.h"
#include "base/fs/system_path.h"
#include "base/fs/utf8_path.h"
#include "base/fs/written_file.h"

namespace base::fs {
namespace {

// Call this straight after the failed call, since a later Win32 call may replace the last error.
int LastErrno() { return ErrnoFromWindows(::GetLastError()); }

// The name shown in errors, in the form that mkdtemp takes on POSIX.
std::filesystem::path Pattern(const std::filesystem::path& folder, std::string_view prefix) {
  return folder / PathFromUtf8(std::string(prefix) + "XXXXXX");
}

// Tries fresh names until `make` creates one; a name another process took
// meanwhile is tried again with new letters.
template <typename Make>
Result<std::filesystem::path> CreateUnique(const std::filesystem::path& folder,
                                           std::string_view prefix, std::string_view op,
                                           Make make) {
  // The limit keeps the loop finite if names go on colliding.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path path = folder / PathFromUtf8(std::string(prefix) + UniqueNamePart());
    if (make(SystemPath(path))) return path;
    // Read before the error is built, because that work may itself change the last error.
    const DWORD code = ::GetLastError();
    // Just a taken name is worth another try. A missing folder, say, would fail the same way each
    // time, so it is reported at once.
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      return Fail(PathError(op, Pattern(folder, prefix), ErrnoFromWindows(code)));
    }
  }
  return Fail(PathError(op, Pattern(folder, prefix), EEXIST));
}

}  // namespace

Result<ScopedFd> OpenForWriting(const std::filesystem::path& path, const CreateOptions& options) {
  // OPEN_ALWAYS opens the file or creates it, which serves both append and truncate; kNew must
  // fail on an existing name instead.
  DWORD disposition = OPEN_ALWAYS;
  if (options.how == CreateMode::kNew) disposition = CREATE_NEW;
  HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail(PathError("open", path, LastErrno()));
  // SetEndOfFile cuts at the file pointer, which is 0 right after opening, so an existing file
  // becomes empty.
  if (options.how == CreateMode::kTruncate && !::SetEndOfFile(handle)) {
    // Saved first, as CloseHandle may overwrite the last error.
    const int err = LastErrno();
    ::CloseHandle(handle);
    return Fail(PathError("open", path, err));
  }
  // The descriptor owns the handle from here on; with _O_APPEND the runtime
  // moves to the end before each write.
  const int flags = _O_WRONLY | _O_BINARY | (options.how == CreateMode::kAppend ? _O_APPEND : 0);
  // _O_BINARY keeps the runtime from turning "\n" into "\r\n" on writing.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  // The runtime did not take the handle, so it is still ours to close.
  if (fd < 0) {
    ::CloseHandle(handle);
    return Fail(PathError("open", path, EMFILE));
  }
  return ScopedFd(fd);
}

Status CloseWritten(ScopedFd file, const std::filesystem::path& path) {
  // Closed here, once, whatever close answers.
  if (::_close(file.Release()) != 0) return Fail(PathError("close", path, errno));
  return Ok();
}

Status SyncFile(int fd, const std::filesystem::path& path) {
  // The handle is borrowed: the descriptor still owns it, so it is not closed here.
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return Fail(PathError("fsync", path, EBADF));
  // FlushFileBuffers needs write access, which OpenForWriting asks for.
  if (!::FlushFileBuffers(handle)) return Fail(PathError("fsync", path, LastErrno()));
  return Ok();
}

Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A file at `to` is replaced, as rename(2) does; a running program's file
  // can be renamed, though not replaced or removed.
  if (!::MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Fail(PathError("rename " + Utf8FromPath(from), to, LastErrno()));
  }
  return Ok();
}

Result<std::filesystem::path> CreateUniqueFolder(const std::filesystem::path& folder,
                                                 std::string_view prefix) {
  return CreateUnique(folder, prefix, "mkdtemp", [](const std::wstring& path) {
    return ::CreateDirectoryW(path.c_str(), nullptr) != 0;
  });
}

Result<std::filesystem::path> CreateUniqueFile(const std::filesystem::path& folder,
                                               std::string_view prefix) {
  return CreateUnique(folder, prefix, "open", [](const std::wstring& path) {
    // CREATE_NEW fails on an existing name, which sends CreateUnique round again; checking first
    // and creating afterwards would leave a gap for another process.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(handle);
    return true;
  });
}

bool IsOwnFolder(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  // A junction or directory symlink carries the reparse bit and is refused, as lstat does on
  // POSIX. A path that cannot be read gives false.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace base::fs
