#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "base/fs/path_error.h"
#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/internal/note/note_fs.h"

namespace desktop::note::internal {

namespace stdfs = std::filesystem;

base::Result<FolderLock> FolderLock::Acquire(const stdfs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return base::Fail(base::fs::PathError("open", folder, errno));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return base::Fail(base::fs::PathError("lock", folder, err));
  }
  return FolderLock(fd);
}

FolderLock::~FolderLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing releases the lock
}

base::Status SyncFolder(const stdfs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::fs::PathError("open", dir, errno));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return base::Fail(base::fs::PathError("sync", dir, err));
  return base::Ok();
}

base::Result<stdfs::path> MakeUniqueFolder(const stdfs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / base::fs::PathFromUtf8(std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return base::Fail(base::fs::PathError("mkdir", parent, errno));
  }
  return base::fs::PathFromUtf8(pattern);
}

base::Status Rename(const stdfs::path& from, const stdfs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    return base::Fail(base::fs::PathError("rename", to, errno));
  }
  return base::Ok();
}

base::Result<stdfs::path> MoveAside(const stdfs::path& folder, std::string_view prefix) {
  ASSIGN_OR_RETURN(stdfs::path aside, MakeUniqueFolder(folder.parent_path(), prefix));
  // rename(2) replaces the empty folder just made: the name is ours alone.
  if (base::Status renamed = Rename(folder, aside); !renamed) {
    std::error_code ignored;
    stdfs::remove(aside, ignored);
    return base::Fail(std::move(renamed).error());
  }
  return aside;
}

// A link inside is unlinked; what it points to stays as it is.
base::Status RemoveTree(const stdfs::path& dir) { return base::fs::RemoveAll(dir); }

}  // namespace desktop::note::internal
