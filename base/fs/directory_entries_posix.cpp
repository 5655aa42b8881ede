#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "base/fs/directory_entries.h"
#include "base/fs/path_error.h"

namespace base::fs {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

EntryType TypeOf(DIR* dir, const struct dirent* entry) {
  unsigned char type = entry->d_type;
  if (type == DT_UNKNOWN) {
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return EntryType::kOther;
    }
    if (S_ISREG(info.st_mode)) return EntryType::kFile;
    if (S_ISDIR(info.st_mode)) return EntryType::kDirectory;
    if (S_ISLNK(info.st_mode)) return EntryType::kLink;
    return EntryType::kOther;
  }
  if (type == DT_REG) return EntryType::kFile;
  if (type == DT_DIR) return EntryType::kDirectory;
  if (type == DT_LNK) return EntryType::kLink;
  return EntryType::kOther;
}

}  // namespace

Status ForEachEntry(const std::filesystem::path& dir,
                    const std::function<bool(const DirectoryEntry&)>& visit) {
  std::unique_ptr<DIR, DirCloser> stream(::opendir(dir.c_str()));
  if (!stream) return Fail(PathError("open", dir, errno));
  while (true) {
    errno = 0;
    const struct dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) return Fail(PathError("readdirent", dir, errno));
      return Ok();
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!visit(DirectoryEntry{std::string(name), TypeOf(stream.get(), entry)})) return Ok();
  }
}

}  // namespace base::fs
