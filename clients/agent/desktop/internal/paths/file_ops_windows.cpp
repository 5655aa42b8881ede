// The file operations of the migration on Windows: wide-character calls
// (any name, the "\\?\" form past MAX_PATH), links (reparse points) moved and
// copied as themselves. There are no permission bits: a folder's access
// comes from the folder it is in, which for the data folder is the user's
// own profile.
#include <fmt/core.h>
#include <windows.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "base/fs/path_error.h"
#include "base/fs/system_path.h"
#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/internal/paths/file_ops.h"

namespace desktop::paths::internal {
namespace {

namespace stdfs = std::filesystem;
using base::fs::PathError;

int LastErrno() { return base::fs::ErrnoFromWindows(::GetLastError()); }

// The attributes of `path` itself (a link is not followed), or
// INVALID_FILE_ATTRIBUTES.
DWORD AttributesOf(const stdfs::path& path) {
  return ::GetFileAttributesW(base::fs::SystemPath(path).c_str());
}

bool IsLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

base::Status CopyFile(const stdfs::path& from, const stdfs::path& to) {
  // Never over an existing file; a failed copy leaves nothing behind.
  if (!::CopyFileExW(base::fs::SystemPath(from).c_str(), base::fs::SystemPath(to).c_str(), nullptr,
                     nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS)) {
    const int err = LastErrno();
    if (err == EEXIST) return base::Fail(PathError("create", to, err));
    ::DeleteFileW(base::fs::SystemPath(to).c_str());
    if (err == ENOENT) return base::Fail(PathError("open", from, err));
    return base::Fail(PathError("copy " + base::fs::Utf8FromPath(from) + " to", to, err));
  }
  return base::Ok();
}

base::Status CopyDir(const stdfs::path& from, const stdfs::path& to) {
  if (!::CreateDirectoryW(base::fs::SystemPath(to).c_str(), nullptr)) {
    return base::Fail(PathError("mkdir", to, LastErrno()));
  }
  ASSIGN_OR_RETURN(std::vector<std::string> names, ListNames(from));
  for (const std::string& name : names) {
    const stdfs::path child = base::fs::PathFromUtf8(name);
    RETURN_IF_ERROR(CopyEntry(from / child, to / child));
  }
  return base::Ok();
}

base::Status CopyLink(const stdfs::path& from, const stdfs::path& to) {
  std::error_code ec;
  stdfs::copy_symlink(from, to, ec);
  if (ec) return base::Fail(PathError("symlink", to, ErrnoOf(ec)));
  return base::Ok();
}

}  // namespace

void SyncFolder(const stdfs::path&) {
  // A folder's entries are written through by the file system's own log.
}

bool Exists(const stdfs::path& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool NothingAt(const stdfs::path& path) {
  if (AttributesOf(path) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD code = ::GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool IsFolder(const stdfs::path& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !IsLink(attributes) &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

base::Result<std::vector<std::string>> ListNames(const stdfs::path& dir) {
  // The search itself, not std::filesystem's iterator, so that folders past
  // MAX_PATH are listed too.
  WIN32_FIND_DATAW entry{};
  HANDLE search = ::FindFirstFileW((base::fs::SystemPath(dir / "*")).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return base::Fail(PathError("open", dir, LastErrno()));
  std::vector<std::string> names;
  do {
    const std::wstring_view name = entry.cFileName;
    // check-paths: wide text
    if (name != L"." && name != L"..") names.push_back(base::fs::Utf8FromPath(stdfs::path(name)));
  } while (::FindNextFileW(search, &entry));
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) {
    return base::Fail(PathError("readdir", dir, base::fs::ErrnoFromWindows(code)));
  }
  return names;
}

void RemoveIfEmpty(const stdfs::path& dir) {
  ::RemoveDirectoryW(base::fs::SystemPath(dir).c_str());
}

void MakeOwnerOnly(const stdfs::path&) {}

base::Status MakeOwnerOnlyDir(const stdfs::path& dir) {
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return base::Fail(PathError("mkdir", dir, ErrnoOf(ec)));
  // Anything else at the path, a link to nowhere included, is no folder.
  if (!stdfs::is_directory(dir, ec)) return base::Fail(PathError("mkdir", dir, ENOTDIR));
  return base::Ok();
}

base::Status RenameNoReplace(const stdfs::path& from, const stdfs::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing target;
  // without MOVEFILE_COPY_ALLOWED it refuses another volume, which the
  // caller then copies.
  if (!::MoveFileExW(base::fs::SystemPath(from).c_str(), base::fs::SystemPath(to).c_str(), 0)) {
    return base::Fail(PathError("rename " + base::fs::Utf8FromPath(from) + " to", to, LastErrno()));
  }
  return base::Ok();
}

base::Status CopyEntry(const stdfs::path& from, const stdfs::path& to) {
  const DWORD attributes = AttributesOf(from);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return base::Fail(PathError("lstat", from, LastErrno()));
  }
  if (IsLink(attributes)) return CopyLink(from, to);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return CopyDir(from, to);
  if ((attributes & FILE_ATTRIBUTE_DEVICE) == 0) return CopyFile(from, to);
  return base::Fail(fmt::format("copy {}: not a regular file, folder or symbolic link",
                                base::fs::Utf8FromPath(from)),
                    base::ErrorKind::kInvalidArgument);
}

}  // namespace desktop::paths::internal
