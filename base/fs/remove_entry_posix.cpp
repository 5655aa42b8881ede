#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs/path_error.h"
#include "base/fs/remove_entry.h"

namespace base::fs {

Result<std::optional<EntryType>> EntryTypeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return Fail(PathError("lstat", path, errno));
  }
  if (S_ISDIR(info.st_mode)) return EntryType::kDirectory;
  if (S_ISLNK(info.st_mode)) return EntryType::kLink;
  if (S_ISREG(info.st_mode)) return EntryType::kFile;
  return EntryType::kOther;
}

}  // namespace base::fs

namespace base::fs::internal {

Status RemoveEntry(const std::filesystem::path& path, EntryType type) {
  const int removed =
      type == EntryType::kDirectory ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  if (removed != 0 && errno != ENOENT) return Fail(PathError("remove", path, errno));
  return Ok();
}

}  // namespace base::fs::internal
