// The file operations of the migration on POSIX systems: descriptors that
// never follow links, permission bits kept, copies flushed to disk.
#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "base/fs/io.h"
#include "base/fs/path_error.h"
#include "clients/agent/desktop/internal/paths/file_ops.h"

namespace desktop::paths::internal {
namespace {

namespace stdfs = std::filesystem;
using base::fs::PathError;

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

base::Status CopyFile(const stdfs::path& from, const stdfs::path& to) {
  // O_NONBLOCK keeps a pipe swapped in after the type check from blocking the
  // open; the fstat below then refuses it.
  Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) return base::Fail(PathError("open", from, errno));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return base::Fail(PathError("stat", from, errno));
  if (!S_ISREG(st.st_mode)) {
    return base::Fail(fmt::format("copy {}: not a regular file", from.string()),
                      base::ErrorKind::kInvalidArgument);
  }
  // Created owner-only and given the source's bits only once complete, so a
  // private file is never readable by others, not even half-copied.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return base::Fail(PathError("create", to, errno));

  auto fail = [&](base::Error error) -> base::Status {
    ::close(out.Release());
    ::unlink(to.c_str());
    return base::Fail(std::move(error));
  };
  if (base::Status copied = base::fs::CopyAll(in.get(), out.get()); !copied.has_value()) {
    return fail(base::fs::CopyPathError(copied.error(), from, to));
  }
  if (::fchmod(out.get(), st.st_mode & 0777) != 0) return fail(PathError("chmod", to, errno));
  // The source is deleted once the copy is in place, so the copy must be on disk first.
  if (::fsync(out.get()) != 0) return fail(PathError("sync", to, errno));
  if (::close(out.Release()) != 0) {
    int err = errno;
    ::unlink(to.c_str());
    return base::Fail(PathError("close", to, err));
  }
  return base::Ok();
}

base::Status CopyDir(const stdfs::path& from, const stdfs::path& to, mode_t mode) {
  // Owner-writable while it fills; the source's bits are applied at the end.
  if (::mkdir(to.c_str(), 0700) != 0) return base::Fail(PathError("mkdir", to, errno));
  DIR* dir = ::opendir(from.c_str());
  if (dir == nullptr) return base::Fail(PathError("open", from, errno));
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  int read_error = errno;
  ::closedir(dir);
  if (read_error != 0) return base::Fail(PathError("readdir", from, read_error));
  for (const std::string& name : names) {
    RETURN_IF_ERROR(CopyEntry(from / name, to / name));
  }
  if (::chmod(to.c_str(), mode & 0777) != 0) return base::Fail(PathError("chmod", to, errno));
  return base::Ok();
}

base::Status CopyLink(const stdfs::path& from, const stdfs::path& to) {
  std::error_code ec;
  stdfs::path target = stdfs::read_symlink(from, ec);
  if (ec) return base::Fail(PathError("readlink", from, ec.value()));
  if (::symlink(target.c_str(), to.c_str()) != 0) {
    return base::Fail(PathError("symlink", to, errno));
  }
  return base::Ok();
}

}  // namespace

void SyncFolder(const stdfs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

bool Exists(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

base::Status MakeOwnerOnlyDir(const stdfs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return base::Fail(PathError("mkdir", dir, ENOTDIR));
    // A folder made by an older version, or by hand, may be open to others.
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
      return base::Fail(PathError("chmod", dir, errno));
    }
    return base::Ok();
  }
  stdfs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    std::error_code ec;
    stdfs::create_directories(parent, ec);  // 0777 less the umask, as for any folder
    if (ec) return base::Fail(PathError("mkdir", parent, ec.value()));
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::Fail(PathError("mkdir", dir, errno));
  }
  // mkdir says EEXIST for anything at the path, a dangling link included:
  // only a folder, or a link to one, is a folder to work in.
  if (::stat(dir.c_str(), &st) != 0) {
    int err = errno;
    struct stat link {};
    if (err == ENOENT && ::lstat(dir.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return base::Fail(
          fmt::format("mkdir {}: a symbolic link to a folder that does not exist", dir.string()),
          base::ErrorKind::kNotFound);
    }
    return base::Fail(PathError("mkdir", dir, err));
  }
  if (!S_ISDIR(st.st_mode)) return base::Fail(PathError("mkdir", dir, ENOTDIR));
  return base::Ok();
}

base::Status RenameNoReplace(const stdfs::path& from, const stdfs::path& to) {
#if defined(__linux__)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return base::Ok();
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return base::Fail(PathError("rename " + from.string() + " to", to, errno));
  }
  // The file system cannot refuse a replacement itself: check first.
#endif
  if (Exists(to)) return base::Fail(PathError("rename " + from.string() + " to", to, EEXIST));
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return base::Fail(PathError("rename " + from.string() + " to", to, errno));
  }
  return base::Ok();
}

base::Status CopyEntry(const stdfs::path& from, const stdfs::path& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return base::Fail(PathError("lstat", from, errno));
  if (S_ISDIR(st.st_mode)) return CopyDir(from, to, st.st_mode);
  if (S_ISREG(st.st_mode)) return CopyFile(from, to);
  if (S_ISLNK(st.st_mode)) return CopyLink(from, to);
  return base::Fail(
      fmt::format("copy {}: not a regular file, folder or symbolic link", from.string()),
      base::ErrorKind::kInvalidArgument);
}

bool NothingAt(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool IsFolder(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

base::Result<std::vector<std::string>> ListNames(const stdfs::path& dir) {
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return base::Fail(base::fs::PathError("open", dir, errno));
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* entry = ::readdir(handle)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  int err = errno;
  ::closedir(handle);
  if (err != 0) return base::Fail(base::fs::PathError("readdir", dir, err));
  return names;
}

void RemoveIfEmpty(const stdfs::path& dir) { ::rmdir(dir.c_str()); }

void MakeOwnerOnly(const stdfs::path& dir) { ::chmod(dir.c_str(), 0700); }

}  // namespace desktop::paths::internal
