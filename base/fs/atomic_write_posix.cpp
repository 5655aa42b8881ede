#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/fs/atomic_write.h"
#include "base/fs/io.h"
#include "base/fs/path_error.h"

namespace base::fs {
namespace {

using Step = AtomicWriteFailure::Step;

// The usual error, worded with the path, carrying the step and errno value.
Error StepError(Step step, std::string_view op, const std::filesystem::path& path, int err) {
  return PathError(op, path, err).WithDetail(AtomicWriteFailure{step, err});
}

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
 public:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Closes the descriptor, reporting the error a delayed write may surface.
  Status Close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Fail(StepError(Step::kClose, "close", path_, errno));
    return Ok();
  }
  // After a successful rename the file belongs to its new name.
  void Keep() { path_.clear(); }

 private:
  int fd_;
  std::string path_;
};

// Makes the rename itself durable; a failure here does not undo the write.
void SyncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status WriteFileAtomic(const std::filesystem::path& path, std::string_view data,
                       const AtomicWriteOptions& options) {
  std::filesystem::path folder = path.parent_path();
  const TemporaryName name = options.temporary.value_or(AtomicWriteTemporary(path));
  // mkostemps fills in exactly six Xs.
  if (name.unique_length != 6) {
    return Fail(StepError(Step::kCreate, "create temporary file for", path, EINVAL));
  }
  std::string pattern = (folder / (name.prefix + "XXXXXX" + name.suffix)).string();
  // mkostemps creates the file owner-only, so the data is never readable by
  // others while it is being written, whatever `mode` finally is.
  int fd = ::mkostemps(pattern.data(), static_cast<int>(name.suffix.size()), O_CLOEXEC);
  if (fd < 0) return Fail(StepError(Step::kCreate, "create temporary file for", path, errno));
  TempFile temp(fd, pattern);

  if (Status written = WriteAll(temp.fd(), data); !written.has_value()) {
    return Fail(StepError(Step::kWrite, "write", temp.path(), ErrnoOf(written.error())));
  }
  if (::fchmod(temp.fd(), options.mode) != 0) {
    return Fail(StepError(Step::kChmod, "chmod", temp.path(), errno));
  }
  if (options.sync && ::fsync(temp.fd()) != 0) {
    return Fail(StepError(Step::kSync, "sync", temp.path(), errno));
  }
  RETURN_IF_ERROR(temp.Close());
  if (::rename(temp.path().c_str(), path.c_str()) != 0) {
    return Fail(StepError(Step::kRename, "rename " + temp.path() + " to", path, errno));
  }
  temp.Keep();
  if (options.sync) SyncFolder(folder);
  return Ok();
}

}  // namespace base::fs
