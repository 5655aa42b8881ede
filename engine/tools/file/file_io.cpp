#include "engine/tools/file/file_io.h"

#include <fmt/core.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/fs/atomic_write.h"
#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"

namespace engine::tools {
namespace {

using base::fs::PathError;

// Opens a file or folder for reading. A pipe, socket or device is refused:
// opening a pipe waits for a writer, and a device such as /dev/zero never
// ends, so reading one whole would exhaust memory. Opening without blocking
// lets the check come after the open, on the file actually opened.
base::Result<base::fs::ScopedFd> OpenForReading(const std::string& path) {
  ASSIGN_OR_RETURN(base::fs::ScopedFd fd,
                   base::fs::OpenForReading(base::fs::PathFromUtf8(path), {.nonblocking = true}));
  base::Result<base::fs::FileType> type = base::fs::TypeOfOpenFile(fd.get());
  if (!type) return base::Fail(PathError("stat", path, base::fs::ErrnoOf(type.error())));
  if (*type == base::fs::FileType::kOther) {
    return base::Fail(
        base::Error(fmt::format("read {}: not a regular file", path), base::ErrorKind::kIo));
  }
  return fd;
}

}  // namespace

base::Result<FileInfo> StatFile(const std::string& path) {
  const std::filesystem::path file = base::fs::PathFromUtf8(path);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (error) return base::Fail(PathError("stat", path, base::fs::ErrnoOfCode(error)));
  FileInfo info{.is_dir = std::filesystem::is_directory(status),
                .mode = static_cast<mode_t>(status.permissions() & std::filesystem::perms::mask)};
  if (std::filesystem::is_regular_file(status)) {
    const uintmax_t size = std::filesystem::file_size(file, error);
    if (!error) info.size = size;
  }
  return info;
}

base::Result<std::string> ReadWholeFile(const std::string& path) {
  ASSIGN_OR_RETURN(base::fs::ScopedFd fd, OpenForReading(path));
  base::Result<std::string> data = base::fs::ReadAll(fd.get());
  if (!data.has_value()) {
    return base::Fail(PathError("read", path, base::fs::ErrnoOf(data.error())));
  }
  return data;
}

base::Result<std::string> ReadHead(const std::string& path, size_t n) {
  ASSIGN_OR_RETURN(base::fs::ScopedFd fd, OpenForReading(path));
  std::string data;
  // A read error ends the bytes early; what came before it is kept.
  base::fs::ReadInto(fd.get(), data, n).IgnoreError();
  return data;
}

base::Status WriteFileAtomic(const std::string& path, std::string_view data) {
  base::Result<FileInfo> existing = StatFile(path);
  const mode_t mode = existing ? existing->mode & 0777 : kNewFileMode;
  return base::fs::WriteFileAtomic(base::fs::PathFromUtf8(path), data, mode);
}

}  // namespace engine::tools
