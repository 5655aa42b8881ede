// The system call under RemoveAll (remove_all.h): the removal of one entry.
// Not for use outside base/fs.
#ifndef BASE_FS_REMOVE_ENTRY_H_
#define BASE_FS_REMOVE_ENTRY_H_

#include <filesystem>

#include "base/error/error.h"
#include "base/fs/directory_entries.h"

namespace base::fs::internal {

// Removes the entry `path` of type `type` (an empty folder when a folder);
// one that is already gone is success.
Status RemoveEntry(const std::filesystem::path& path, EntryType type);

}  // namespace base::fs::internal

#endif  // BASE_FS_REMOVE_ENTRY_H_
