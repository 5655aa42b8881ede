// Removing a file, a link or a whole folder. The standard library's
// remove_all is not used: on Windows it spins for ever when an entry it has
// listed is gone by the time it removes it (another process cleaning the
// same folder), and it follows junctions into the folders they name.
#ifndef BASE_FS_REMOVE_ALL_H_
#define BASE_FS_REMOVE_ALL_H_

#include <filesystem>

#include "base/error/error.h"

namespace base::fs {

// Removes `path` and, when it is a folder, everything in it. A link (on
// Windows any reparse point, junctions included) is removed itself and never
// followed. Entries that are already gone, `path` included, are no error:
// another process may be removing them at the same time. Read-only files and
// folders go too. When some entry cannot be removed the rest still are, and
// the first failure is returned as PathError("remove", entry, errno).
Status RemoveAll(const std::filesystem::path& path);

}  // namespace base::fs

#endif  // BASE_FS_REMOVE_ALL_H_
