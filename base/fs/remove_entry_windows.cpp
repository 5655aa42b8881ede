#include <windows.h>

#include "base/fs/path_error.h"
#include "base/fs/remove_entry.h"
#include "base/fs/system_path.h"

namespace base::fs::internal {
namespace {

bool IsGone(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// A link to a folder (junction or symbolic link) is removed as a folder,
// which removes the link and leaves what it names alone.
bool RemoveOnce(const std::wstring& path, EntryType type, DWORD attributes) {
  const bool as_folder = type == EntryType::kDirectory ||
                         (type == EntryType::kLink && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  return as_folder ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
}

}  // namespace

Status RemoveEntry(const std::filesystem::path& path, EntryType type) {
  const std::wstring system_path = SystemPath(path);
  const DWORD attributes = ::GetFileAttributesW(system_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES && IsGone(::GetLastError())) return Ok();
  const DWORD known = attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
  if (RemoveOnce(system_path, type, known)) return Ok();
  DWORD code = ::GetLastError();
  // Windows refuses to remove a read-only entry; the attribute goes first.
  if (code == ERROR_ACCESS_DENIED && (known & FILE_ATTRIBUTE_READONLY) != 0 &&
      ::SetFileAttributesW(system_path.c_str(), known & ~FILE_ATTRIBUTE_READONLY)) {
    if (RemoveOnce(system_path, type, known)) return Ok();
    code = ::GetLastError();
  }
  if (IsGone(code)) return Ok();
  return Fail(PathError("remove", path, ErrnoFromWindows(code)));
}

}  // namespace base::fs::internal

namespace base::fs {

Result<std::optional<EntryType>> EntryTypeOf(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (internal::IsGone(code)) return std::nullopt;
    return Fail(PathError("stat", path, ErrnoFromWindows(code)));
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryType::kLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryType::kDirectory;
  return EntryType::kFile;
}

}  // namespace base::fs
