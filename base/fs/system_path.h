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

// Moves `from` to `to` with MoveFileExW's `flags`: ERROR_SUCCESS or the
// failure's code. Windows, and Wine for any share mode, refuse to replace a
// file while another handle holds it open (a reader of the same settings, a
// virus scanner, the search indexer), and to rename a folder holding an open
// file: such a move is tried again for about two seconds before that counts
// as the failure. A folder or a read-only file in the way fails at once.
unsigned long MoveFileRetried(const std::filesystem::path& from, const std::filesystem::path& to,
                              unsigned long flags);

// Six letters or digits, as mkstemp would put in place of its Xs: the unique
// part of a temporary file's or folder's name.
std::string UniqueNamePart();

}  // namespace base::fs

#endif  // BASE_FS_SYSTEM_PATH_H_
