// Files written through a descriptor (the calls of io.h), files and folders
// under fresh unique names, and renames: what mkstemp, mkdtemp, open(2) with
// O_CREAT, fsync and rename(2) give on POSIX systems, on every system.
//
// On Windows the calls are the wide-character ones (any name, the "\\?\"
// form past MAX_PATH); files are opened shared for reading, writing and
// deletion, so an open file never stops another program from renaming or
// removing it. There are no permission bits there: `mode` is not used.
#ifndef BASE_FS_WRITTEN_FILE_H_
#define BASE_FS_WRITTEN_FILE_H_

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/error/error.h"
#include "base/fs/open_file.h"

namespace base::fs {

enum class CreateMode {
  kNew,       // fails with kAlreadyExists when anything is at the path
  kTruncate,  // created when missing, emptied when present
  kAppend,    // created when missing, every write at the end
};

struct CreateOptions {
  CreateMode how = CreateMode::kTruncate;
  // The permission bits of the file after the open, whatever the umask
  // (kNew and kTruncate); an appended file keeps its own, and a file it
  // creates gets `mode` less the umask.
  mode_t mode = 0644;
};

// Opens `path` for writing. kNew and kTruncate never write through a
// symbolic link someone placed at the path. Fails with
// PathError("open", path, errno).
Result<ScopedFd> OpenForWriting(const std::filesystem::path& path, const CreateOptions& options);

// Closes the file: a failure to close is a failure to write
// (PathError("close", path, errno)).
Status CloseWritten(ScopedFd file, const std::filesystem::path& path);

// Flushes what was written to `fd` to the disk (PathError("fsync", path, errno)).
Status SyncFile(int fd, const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file at `to`; a folder moves only to a
// name where nothing is. Fails with "rename FROM TO: cause".
Status Rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates a new folder, or a new empty file, in `folder` named `prefix` and
// six letters or digits, and returns its path. The folder is the user's
// alone (mode 0700 on POSIX; on Windows it inherits the access list of its
// parent). Fail with PathError("mkdtemp" or "open", folder/prefix"XXXXXX",
// errno).
Result<std::filesystem::path> CreateUniqueFolder(const std::filesystem::path& folder,
                                                 std::string_view prefix);
Result<std::filesystem::path> CreateUniqueFile(const std::filesystem::path& folder,
                                               std::string_view prefix);

// Whether `path` is a folder itself (not a link to one) that belongs to the
// running user. On Windows a folder that is no link or junction; ownership
// is not looked at (the temporary folder is the user's own there).
bool IsOwnFolder(const std::filesystem::path& path);

}  // namespace base::fs

#endif  // BASE_FS_WRITTEN_FILE_H_
