#include <windows.h>

#include <string>

#include "base/fs/file_lock.h"
#include "base/fs/system_path.h"

namespace base::fs {
namespace {

Error LockError(const char* op, const std::filesystem::path& path, DWORD code) {
  return Error(std::string(op) + " " + path.string() + ": system error " + std::to_string(code),
               code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ErrorKind::kNotFound
                                                                            : ErrorKind::kIo);
}

}  // namespace

namespace {

// The open lock file, locked; null when `wait` is false and another holder has it.
Result<HANDLE> Lock(const std::filesystem::path& path, bool wait) {
  HANDLE file =
      ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return Fail(LockError("open lock file", path, ::GetLastError()));
  // The link itself was opened, not its target: a link is refused.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::CloseHandle(file);
    return Fail(LockError("open lock file", path, ERROR_CANT_ACCESS_FILE));
  }
  OVERLAPPED at{};
  // Without LOCKFILE_FAIL_IMMEDIATELY the call returns once the lock is ours.
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!::LockFileEx(file, flags, 0, 1, 0, &at)) {
    DWORD code = ::GetLastError();
    ::CloseHandle(file);
    if (!wait && code == ERROR_LOCK_VIOLATION) return HANDLE{nullptr};
    return Fail(LockError("lock", path, code));
  }
  return file;
}

}  // namespace

Result<FileLock> FileLock::Acquire(const std::filesystem::path& path) {
  ASSIGN_OR_RETURN(HANDLE file, Lock(path, true));
  return FileLock(reinterpret_cast<intptr_t>(file));
}

Result<std::optional<FileLock>> FileLock::TryAcquire(const std::filesystem::path& path) {
  ASSIGN_OR_RETURN(HANDLE file, Lock(path, false));
  if (file == nullptr) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(reinterpret_cast<intptr_t>(file)));
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileLock::~FileLock() {
  if (handle_ == -1) return;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED at{};
  ::UnlockFileEx(file, 0, 1, 0, &at);
  ::CloseHandle(file);
}

}  // namespace base::fs
