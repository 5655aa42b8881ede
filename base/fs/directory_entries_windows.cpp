#include <windows.h>

#include <string>

#include "base/fs/directory_entries.h"
#include "base/fs/path_error.h"
#include "base/fs/system_path.h"
#include "base/fs/utf8_path.h"

namespace base::fs {
namespace {

// Closes the search on every path out.
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Links, junctions and other reparse points are the entry itself, as lstat
// sees a link.
EntryType TypeOf(const WIN32_FIND_DATAW& data) {
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryType::kLink;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryType::kDirectory;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryType::kOther;
  return EntryType::kFile;
}

}  // namespace

Status ForEachEntry(const std::filesystem::path& dir,
                    const std::function<bool(const DirectoryEntry&)>& visit) {
  std::wstring pattern = SystemPath(dir.empty() ? std::filesystem::path(".") : dir);
  if (!pattern.ends_with(L'\\') && !pattern.ends_with(L'/')) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  FindHandle find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (find.get() == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A file where the folder should be is not a folder.
    const DWORD attributes = ::GetFileAttributesW(SystemPath(dir).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return Fail(PathError("open", dir, ENOTDIR));
    }
    return Fail(PathError("open", dir, ErrnoFromWindows(code)));
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (!visit(DirectoryEntry{Utf8FromPath(std::filesystem::path(name)), TypeOf(data)})) {
      return Ok();
    }
  } while (::FindNextFileW(find.get(), &data));
  const DWORD code = ::GetLastError();
  if (code != ERROR_NO_MORE_FILES)
    return Fail(PathError("readdirent", dir, ErrnoFromWindows(code)));
  return Ok();
}

}  // namespace base::fs
