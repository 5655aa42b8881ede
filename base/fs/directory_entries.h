// Reading a folder's entries with their own types (links not followed) and
// their names as UTF-8, also past MAX_PATH on Windows, where the C runtime's
// folder reading stops.
#ifndef BASE_FS_DIRECTORY_ENTRIES_H_
#define BASE_FS_DIRECTORY_ENTRIES_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error/error.h"

namespace base::fs {

enum class EntryType { kFile, kDirectory, kLink, kOther };

struct DirectoryEntry {
  std::string name;  // UTF-8
  EntryType type = EntryType::kOther;
};

// Calls `visit` with each entry of `dir` ("." and ".." aside), in the order
// the system gives them, until it returns false. Fails with
// PathError("open", dir, errno) when the folder cannot be opened and
// PathError("readdirent", dir, errno) when reading it fails.
Status ForEachEntry(const std::filesystem::path& dir,
                    const std::function<bool(const DirectoryEntry&)>& visit);

// The type of `path` itself, a link not followed (on Windows any reparse
// point, junctions included, is a link); nullopt when nothing is there.
// Fails with PathError("lstat", path, errno) (Windows: "stat").
Result<std::optional<EntryType>> EntryTypeOf(const std::filesystem::path& path);

}  // namespace base::fs

#endif  // BASE_FS_DIRECTORY_ENTRIES_H_
