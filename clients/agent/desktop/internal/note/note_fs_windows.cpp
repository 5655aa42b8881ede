// The notes store's calls on Windows: wide-character calls with the "\\?\"
// form past MAX_PATH. A folder cannot be locked there, so the folder lock is
// a named mutex per folder, which every process of the user's session
// shares; the system releases it when its holder ends.
#include <windows.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/crypto/sha256.h"
#include "base/fs/directory_entries.h"
#include "base/fs/path_error.h"
#include "base/fs/system_path.h"
#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/internal/note/note_fs.h"

namespace desktop::note::internal {
namespace {

namespace stdfs = std::filesystem;

int LastErrno() { return base::fs::ErrnoFromWindows(::GetLastError()); }

// The mutex's name: one per folder, whatever the letter case or separators
// of the path that names it.
std::wstring LockName(const stdfs::path& folder) {
  std::error_code ec;
  stdfs::path full = stdfs::absolute(folder, ec);
  if (ec) full = folder;
  std::wstring text = full.lexically_normal().make_preferred().native();
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  if (!text.empty()) ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  // check-paths: wide text
  const std::string hex = base::crypto::Sha256Hex(base::fs::Utf8FromPath(stdfs::path(text)));
  return L"Local\\zendro-agent-note-" + std::wstring(hex.begin(), hex.end());
}

}  // namespace

base::Result<FolderLock> FolderLock::Acquire(const stdfs::path& folder) {
  // As on POSIX, the folder must be there to be locked.
  const DWORD attributes = ::GetFileAttributesW(base::fs::SystemPath(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return base::Fail(base::fs::PathError("open", folder, LastErrno()));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return base::Fail(base::fs::PathError("open", folder, ENOTDIR));
  }
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, LockName(folder).c_str());
  if (mutex == nullptr) return base::Fail(base::fs::PathError("lock", folder, LastErrno()));
  // An abandoned mutex (its holder ended) is ours now.
  const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    const int err = LastErrno();
    ::CloseHandle(mutex);
    return base::Fail(base::fs::PathError("lock", folder, err));
  }
  return FolderLock(reinterpret_cast<intptr_t>(mutex));
}

FolderLock::~FolderLock() {
  if (handle_ == -1) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

base::Status SyncFolder(const stdfs::path&) { return base::Ok(); }

base::Result<stdfs::path> MakeUniqueFolder(const stdfs::path& parent, std::string_view prefix) {
  for (;;) {
    stdfs::path folder =
        parent / base::fs::PathFromUtf8(std::string(prefix) + base::fs::UniqueNamePart());
    if (::CreateDirectoryW(base::fs::SystemPath(folder).c_str(), nullptr)) return folder;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      return base::Fail(base::fs::PathError("mkdir", parent, LastErrno()));
    }
  }
}

base::Status Rename(const stdfs::path& from, const stdfs::path& to) {
  if (const DWORD code = base::fs::MoveFileRetried(from, to, MOVEFILE_REPLACE_EXISTING);
      code != ERROR_SUCCESS) {
    return base::Fail(base::fs::PathError("rename", to, base::fs::ErrnoFromWindows(code)));
  }
  return base::Ok();
}

base::Result<stdfs::path> MoveAside(const stdfs::path& folder, std::string_view prefix) {
  // A folder never replaces another here; a name already taken is drawn again.
  for (;;) {
    stdfs::path aside = folder.parent_path() /
                        base::fs::PathFromUtf8(std::string(prefix) + base::fs::UniqueNamePart());
    const DWORD code = base::fs::MoveFileRetried(folder, aside, 0);
    if (code == ERROR_SUCCESS) return aside;
    if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) {
      return base::Fail(base::fs::PathError("rename", aside, base::fs::ErrnoFromWindows(code)));
    }
  }
}

base::Status RemoveTree(const stdfs::path& dir) {
  const std::wstring system = base::fs::SystemPath(dir);
  const DWORD attributes = ::GetFileAttributesW(system.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return base::Ok();
    return base::Fail(base::fs::PathError("remove", dir, base::fs::ErrnoFromWindows(code)));
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A link (a reparse point) goes as itself; only a real folder is emptied.
  if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    base::Status inner = base::Ok();
    RETURN_IF_ERROR(base::fs::ForEachEntry(dir, [&](const base::fs::DirectoryEntry& entry) {
      inner = RemoveTree(dir / base::fs::PathFromUtf8(entry.name));
      return inner.has_value();
    }));
    RETURN_IF_ERROR(inner);
  }
  // A read-only file cannot be deleted until that attribute goes.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(system.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  const BOOL removed = folder ? ::RemoveDirectoryW(system.c_str()) : ::DeleteFileW(system.c_str());
  if (!removed) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      return base::Fail(base::fs::PathError("remove", dir, base::fs::ErrnoFromWindows(code)));
    }
  }
  return base::Ok();
}

}  // namespace desktop::note::internal
