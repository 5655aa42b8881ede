// ReadWholeFile over base/fs: the UTF-8 path is opened through the wide
// calls on Windows, so any name and paths past MAX_PATH work there, and a
// file another program holds open is read all the same.
#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"
#include "engine/docparse/readers.h"

namespace engine::docparse::internal {

base::Result<std::string> ReadWholeFile(const std::string& path) {
  const std::filesystem::path native = base::fs::PathFromUtf8(path);
  ASSIGN_OR_RETURN(base::fs::ScopedFd fd, base::fs::OpenForReading(native));
  base::Result<std::string> data = base::fs::ReadAll(fd.get());
  if (!data) {
    const base::Error& error = data.error();
    return base::Fail(base::fs::PathError("read", native, base::fs::ErrnoOf(error)));
  }
  return data;
}

}  // namespace engine::docparse::internal
