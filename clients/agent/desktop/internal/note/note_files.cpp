#include "clients/agent/desktop/internal/note/note_files.h"

#include <sys/types.h>

#include "base/fs/atomic_write.h"
#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"

namespace desktop::note::internal {
namespace {

constexpr mode_t kFileMode = 0600;

}  // namespace

base::Status WriteFileAtomic(const std::filesystem::path& target, std::string_view data) {
  const std::string name = base::fs::Utf8FromPath(target.filename());
  // A name of this write's own beside the target: two writers of one note
  // never share it.
  base::Status written = base::fs::WriteFileAtomic(
      target, data,
      base::fs::AtomicWriteOptions{.mode = kFileMode,
                                   .sync = true,
                                   .temporary = base::fs::TemporaryName{name + ".tmp-", "", 6}});
  if (written.has_value()) return base::Ok();
  const base::fs::AtomicWriteFailure* failure =
      written.error().Find<base::fs::AtomicWriteFailure>();
  const bool renaming =
      failure != nullptr && failure->step == base::fs::AtomicWriteFailure::Step::kRename;
  return base::Fail(
      base::Error::Wrap((renaming ? "rename " : "write ") + name, std::move(written).error()));
}

base::Result<std::string> ReadFile(const std::filesystem::path& path) {
  ASSIGN_OR_RETURN(base::fs::ScopedFd fd, base::fs::OpenForReading(path));
  base::Result<std::string> data = base::fs::ReadAll(fd.get());
  if (!data.has_value()) {
    return base::Fail(base::fs::PathError("read", path, base::fs::ErrnoOf(data.error())));
  }
  return data;
}

}  // namespace desktop::note::internal
