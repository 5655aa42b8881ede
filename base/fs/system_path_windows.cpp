#include <windows.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "base/fs/system_path.h"

namespace base::fs {

std::wstring SystemPath(const std::filesystem::path& path) {
  const std::wstring& plain = path.native();
  // Folder calls stop 12 characters short of MAX_PATH (room for an 8.3 name).
  if (plain.size() < MAX_PATH - 12 || plain.starts_with(L"\\\\?\\")) return plain;
  std::filesystem::path full = path;
  if (!full.is_absolute()) {
    std::error_code ignored;
    full = std::filesystem::absolute(path, ignored);
    if (full.empty()) return plain;
  }
  std::wstring normal = full.lexically_normal().make_preferred().native();
  if (normal.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + normal.substr(2);
  return L"\\\\?\\" + normal;
}

int ErrnoFromWindows(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    default:
      return EIO;
  }
}

unsigned long MoveFileRetried(const std::filesystem::path& from, const std::filesystem::path& to,
                              unsigned long flags) {
  // Readers hold a file for a moment; a loaded machine can stretch that.
  constexpr int kRetries = 80;
  constexpr DWORD kPauseMs = 25;
  const std::wstring source = SystemPath(from);
  const std::wstring target = SystemPath(to);
  for (int retry = 0;; ++retry) {
    if (::MoveFileExW(source.c_str(), target.c_str(), flags)) return ERROR_SUCCESS;
    const DWORD code = ::GetLastError();
    const bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
                      code == ERROR_LOCK_VIOLATION;
    if (!held || retry == kRetries) return code;
    // These refuse for good, and say so with the same code.
    const DWORD in_the_way = ::GetFileAttributesW(target.c_str());
    if (in_the_way != INVALID_FILE_ATTRIBUTES &&
        (in_the_way & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
      return code;
    }
    ::Sleep(kPauseMs);
  }
}

std::string UniqueNamePart() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 gen{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof(kChars) - 2);
  std::string out;
  for (int i = 0; i < 6; ++i) out += kChars[pick(gen)];
  return out;
}

}  // namespace base::fs
