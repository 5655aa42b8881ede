// What the Windows forms of the file calls share: the path form Win32 calls
// take and the errno value of a Win32 error, so errors read as on POSIX
// ("open C:\a: no such file or directory") and callers test the same values.
// Windows only.
#ifndef BASE_FS_SYSTEM_PATH_H_
#define BASE_FS_SYSTEM_PATH_H_

#include <filesystem>
#include <string>

namespace base::fs {

// The form a wide Win32 call takes: the path as it is, or past the old
// MAX_PATH limit its absolute, normalised form with the "\\?\" prefix (which
// also turns off the parsing of "/", "." and ".." there).
std::wstring SystemPath(const std::filesystem::path& path);

// The errno value closest to a Win32 error code (GetLastError); EIO for
// codes without one.
int ErrnoFromWindows(unsigned long code);

// Six letters or digits, as mkstemp would put in place of its Xs: the unique
// part of a temporary file's or folder's name.
std::string UniqueNamePart();

}  // namespace base::fs

#endif  // BASE_FS_SYSTEM_PATH_H_
