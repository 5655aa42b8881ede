#include "clients/agent/desktop/internal/note/note_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/fs/io.h"
#include "base/fs/path_error.h"

namespace desktop::note::internal {
namespace {

constexpr mode_t kFileMode = 0644;

base::Status WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::fs::PathError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

// Writes, sets the mode, flushes and closes; closes in every case.
base::Status FillTemp(int fd, std::string_view data, const std::string& path) {
  base::Status written = WriteAll(fd, data, path);
  if (written && ::fchmod(fd, kFileMode) != 0) {
    written = base::Fail(base::fs::PathError("chmod", path, errno));
  }
  if (written && ::fsync(fd) != 0) written = base::Fail(base::fs::PathError("sync", path, errno));
  if (::close(fd) != 0 && written) written = base::Fail(base::fs::PathError("close", path, errno));
  return written;
}

}  // namespace

base::Status WriteFileAtomic(const std::filesystem::path& target, std::string_view data) {
  const std::string name = target.filename().string();
  // A name of this write's own: two writers of one note never share it.
  std::string temp = target.string() + ".tmp-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    return base::Fail(
        base::Error::Wrap("write " + name, base::fs::PathError("create", temp, errno)));
  }
  if (base::Status filled = FillTemp(fd, data, temp); !filled) {
    ::unlink(temp.c_str());
    return base::Fail(base::Error::Wrap("write " + name, std::move(filled).error()));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return base::Fail(
        base::Error::Wrap("rename " + name, base::fs::PathError("rename", temp, err)));
  }
  return base::Ok();
}

base::Result<std::string> ReadFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::fs::PathError("open", path, errno));
  base::Result<std::string> data = base::fs::ReadAll(fd);
  ::close(fd);
  if (!data.has_value()) {
    return base::Fail(base::fs::PathError("read", path, base::fs::ErrnoOf(data.error())));
  }
  return data;
}

base::Status RemoveTree(const std::filesystem::path& dir) {
  // remove_all looks at each entry without following links: a link is
  // unlinked, and what it points to stays as it is.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (ec) {
    return base::Fail(
        base::Error("remove " + dir.string() + ": " + ec.message(), base::ErrorKind::kIo));
  }
  return base::Ok();
}

}  // namespace desktop::note::internal
