/*
 * Creates, opens, flushes, closes and renames files through POSIX calls, wrapping each reported
 * failure in a PathError with the step, the path and errno. A writer opens a descriptor, writes to
 * it, flushes it while it is still open, then gives up ownership in the close. A rename comes last
 * when the finished file is to take another's place.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"
#include "base/fs/written_file.h"

namespace base::fs {

Result<ScopedFd> OpenForWriting(const std::filesystem::path& path, const CreateOptions& options) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  switch (options.how) {
    case CreateMode::kNew:
      // An existing name fails with EEXIST, so a success means this call made the file.
      flags |= O_EXCL | O_NOFOLLOW;
      break;
    case CreateMode::kTruncate:
      // A symlink as the last part of the path fails with ELOOP, so the file it points to is not
      // emptied. Append mode does follow links.
      flags |= O_TRUNC | O_NOFOLLOW;
      break;
    case CreateMode::kAppend:
      flags |= O_APPEND;
      break;
  }
  ScopedFd fd(::open(path.c_str(), flags, options.mode));
  if (!fd.valid()) return Fail(PathError("open", path, errno));
  // Set again: the umask narrowed the mode given to open.
  if (options.how != CreateMode::kAppend && ::fchmod(fd.get(), options.mode) != 0) {
    return Fail(PathError("chmod", path, errno));
  }
  return fd;
}

Status CloseWritten(ScopedFd file, const std::filesystem::path& path) {
  // Closed here, once, whatever close answers.
  const int fd = file.Release();
  // close may be the first call to report a delayed write error, so its answer goes back to the
  // caller.
  if (::close(fd) != 0) return Fail(PathError("close", path, errno));
  return Ok();
}

Status SyncFile(int fd, const std::filesystem::path& path) {
  if (::fsync(fd) != 0) return Fail(PathError("fsync", path, errno));
  return Ok();
}

Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return Fail(PathError("rename " + Utf8FromPath(from), to, errno));
  }
  return Ok();
}

Result<std::filesystem::path> CreateUniqueFolder(const std::filesystem::path& folder,
                                                 std::string_view prefix) {
  const std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp writes into the name it is given, also when it fails.
  std::string name = pattern;
  if (::mkdtemp(name.data()) == nullptr) return Fail(PathError("mkdtemp", pattern, errno));
  return std::filesystem::path(name);
}

Result<std::filesystem::path> CreateUniqueFile(const std::filesystem::path& folder,
                                               std::string_view prefix) {
  const std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
  std::string name = pattern;
  // The descriptor closes when fd goes out of scope; the empty file stays behind and the caller
  // gets just its name.
  ScopedFd fd(::mkstemp(name.data()));
  if (!fd.valid()) return Fail(PathError("open", pattern, errno));
  return std::filesystem::path(name);
}

bool IsOwnFolder(const std::filesystem::path& path) {
  struct stat st {};
  // lstat looks at the link itself, so a symlink to a folder gives false, as does a path that
  // cannot be examined.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace base::fs
