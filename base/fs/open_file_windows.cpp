#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/path_error.h"
#include "base/fs/system_path.h"

namespace base::fs {

Result<ScopedFd> OpenForReading(const std::filesystem::path& path, const OpenReadOptions&) {
  // Backup semantics let a folder be opened as well, as open(2) does.
  HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Fail(PathError("open", path, ErrnoFromWindows(::GetLastError())));
  }
  // The descriptor owns the handle from here on.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    return Fail(PathError("open", path, EMFILE));
  }
  return ScopedFd(fd);
}

Result<uint64_t> SizeOfOpenFile(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return Fail(SystemCallError(EBADF));
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle, &size))
    return Fail(SystemCallError(ErrnoFromWindows(::GetLastError())));
  return static_cast<uint64_t>(size.QuadPart);
}

Result<FileType> TypeOfOpenFile(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return Fail(SystemCallError(EBADF));
  if (::GetFileType(handle) != FILE_TYPE_DISK) return FileType::kOther;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    return Fail(SystemCallError(ErrnoFromWindows(::GetLastError())));
  }
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileType::kDirectory
                                                                 : FileType::kRegular;
}

}  // namespace base::fs
