#include "base/fs/remove_all.h"

#include <cerrno>

#include "base/fs/directory_entries.h"
#include "base/fs/io.h"
#include "base/fs/remove_entry.h"
#include "base/fs/utf8_path.h"

namespace base::fs {
namespace {

bool IsGone(const Error& error) { return ErrnoOf(error) == ENOENT; }

// Removes `path`, of type `type`, with all it holds; the first failure wins.
Status RemoveTree(const std::filesystem::path& path, EntryType type) {
  Status result = Ok();
  auto keep_first = [&result](Status status) {
    if (!status && result) result = std::move(status);
  };
  if (type == EntryType::kDirectory) {
    Status listed = ForEachEntry(path, [&](const DirectoryEntry& entry) {
      keep_first(RemoveTree(path / PathFromUtf8(entry.name), entry.type));
      return true;
    });
    if (!listed && IsGone(listed.error())) return result;
    keep_first(std::move(listed));
  }
  keep_first(internal::RemoveEntry(path, type));
  return result;
}

}  // namespace

Status RemoveAll(const std::filesystem::path& path) {
  ASSIGN_OR_RETURN(std::optional<EntryType> type, EntryTypeOf(path));
  if (!type) return Ok();
  return RemoveTree(path, *type);
}

}  // namespace base::fs
