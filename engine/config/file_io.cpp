#include "engine/config/file_io.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/fs/io.h"
#include "base/fs/path_error.h"
#include "base/fs/temporaries.h"
#include "engine/config/files.h"

namespace engine::config {
namespace {

base::Error Wrapped(std::string_view what, const std::string& name, base::Error cause) {
  return base::Error::Wrap(fmt::format("config: {} {}", what, name), std::move(cause));
}

// The cause's text without the temporary file's path: errors name files by
// their base name only.
base::Error SysError(std::string_view op, int err) {
  return base::Error(fmt::format("{}: {}", op, base::fs::ErrnoText(err)),
                     err == ENOENT ? base::ErrorKind::kNotFound : base::ErrorKind::kIo);
}

// Owns the temporary file until it has been renamed.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  base::Status Create(const std::filesystem::path& folder, const std::string& name) {
    std::string pattern = (folder / (name + ".XXXXXX.tmp")).string();
    // Created with mode 0600: the bytes are never readable by others.
    int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0) return base::Fail(SysError("create temporary file", errno));
    fd_ = fd;
    path_ = std::move(pattern);
    return base::Ok();
  }

  base::Status Write(std::string_view data) {
    if (base::Status written = base::fs::WriteAll(fd_, data); !written) {
      return base::Fail(SysError("write", base::fs::ErrnoOf(written.error())));
    }
    if (::fchmod(fd_, 0600) != 0) return base::Fail(SysError("chmod", errno));
    if (::fsync(fd_) != 0) return base::Fail(SysError("sync", errno));
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return base::Fail(SysError("close", errno));
    return base::Ok();
  }

  base::Status RenameTo(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return base::Fail(SysError("rename", errno));
    path_.clear();
    return base::Ok();
  }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace

base::Result<std::optional<std::string>> ReadSettingsFile(const std::filesystem::path& folder,
                                                          const std::string& name) {
  std::filesystem::path path = folder / name;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return base::Fail(Wrapped("read", name, SysError("open", errno)));
  }
  base::Result<std::string> data = base::fs::ReadAll(fd);
  ::close(fd);
  if (!data) {
    return base::Fail(Wrapped("read", name, SysError("read", base::fs::ErrnoOf(data.error()))));
  }
  return std::optional<std::string>(std::move(*data));
}

base::Status ReplaceSettingsFile(const std::filesystem::path& folder, const std::string& name,
                                 const std::string& bytes) {
  TempFile temp;
  if (auto s = temp.Create(folder, name); !s) return base::Fail(Wrapped("write", name, s.error()));
  if (auto s = temp.Write(bytes); !s) return base::Fail(Wrapped("write", name, s.error()));
  if (auto s = temp.RenameTo(folder / name); !s) {
    return base::Fail(Wrapped("replace", name, s.error()));
  }
  return base::Ok();
}

namespace {

// The temporaries ReplaceSettingsFile makes for `name`.
base::fs::TemporaryName TemporaryOf(const std::string& name) {
  return base::fs::TemporaryName{name + ".", ".tmp", 6};
}

}  // namespace

base::Result<base::fs::FileLock> BeginSave(const std::filesystem::path& folder,
                                           const std::string& name) {
  base::Result<base::fs::FileLock> lock = base::fs::FileLock::Acquire(folder / kLockFileName);
  if (!lock) return base::Fail(Wrapped("write", name, std::move(lock).error()));
  if (base::Status removed = base::fs::RemoveTemporaries(folder, TemporaryOf(name)); !removed) {
    return base::Fail(Wrapped("write", name, std::move(removed).error()));
  }
  return lock;
}

void RemoveLeftovers(const std::filesystem::path& folder, std::span<const char* const> names) {
  // Opening a store only reads, unless there is something to clean.
  bool any = false;
  for (const char* name : names) any = any || base::fs::HasTemporaries(folder, TemporaryOf(name));
  if (!any) return;
  base::Result<base::fs::FileLock> lock = base::fs::FileLock::Acquire(folder / kLockFileName);
  // A folder that cannot be locked (missing, read-only) is still readable;
  // its leftovers go with the next save, which must take the lock.
  if (!lock) return;
  for (const char* name : names) {
    // Best effort as well: the save of that file removes them or fails.
    base::fs::RemoveTemporaries(folder, TemporaryOf(name)).IgnoreError();
  }
}

}  // namespace engine::config
