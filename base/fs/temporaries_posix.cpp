#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/fs/path_error.h"
#include "base/fs/temporaries.h"
#include "base/fs/temporary_name_match.h"

namespace base::fs {
namespace {

// Calls `visit` with the folder's descriptor and each regular file of the
// shape of `name`, until it returns false.
template <typename Visit>
Status ForEachTemporary(const std::filesystem::path& folder, const TemporaryName& name,
                        Visit visit) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    if (errno == ENOENT) return Ok();
    return Fail(PathError("open", dir, errno));
  }
  DIR* entries = ::fdopendir(dir_fd);
  if (entries == nullptr) {
    int err = errno;
    ::close(dir_fd);
    return Fail(PathError("read folder", dir, err));
  }
  Status result = Ok();
  while (true) {
    errno = 0;
    dirent* entry = ::readdir(entries);
    if (entry == nullptr) {
      if (errno != 0) result = Fail(PathError("read folder", dir, errno));
      break;
    }
    std::string_view file = entry->d_name;
    if (!MatchesTemporaryName(file, name)) continue;
    struct stat st {};
    // Only a regular file under that name goes; a link is never followed.
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    if (!visit(dir_fd, dir, entry->d_name, result)) break;
  }
  ::closedir(entries);  // closes dir_fd as well
  return result;
}

}  // namespace

bool HasTemporaries(const std::filesystem::path& folder, const TemporaryName& name) {
  bool found = false;
  Status scanned =
      ForEachTemporary(folder, name, [&](int, const std::filesystem::path&, const char*, Status&) {
        found = true;
        return false;
      });
  return scanned.has_value() && found;
}

Status RemoveTemporaries(const std::filesystem::path& folder, const TemporaryName& name) {
  return ForEachTemporary(
      folder, name,
      [](int dir_fd, const std::filesystem::path& dir, const char* file, Status& result) {
        if (::unlinkat(dir_fd, file, 0) != 0 && errno != ENOENT && result.has_value()) {
          result = Fail(PathError("remove", dir / file, errno));
        }
        return true;
      });
}

}  // namespace base::fs
