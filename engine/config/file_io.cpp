#include "engine/config/file_io.h"

#include <fmt/core.h>

#include <cerrno>
#include <string_view>

#include "base/fs/atomic_write.h"
#include "base/fs/io.h"
#include "base/fs/open_file.h"
#include "base/fs/path_error.h"
#include "base/fs/temporaries.h"
#include "base/fs/utf8_path.h"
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

// The temporaries ReplaceSettingsFile makes for `name`.
base::fs::TemporaryName TemporaryOf(const std::string& name) {
  return base::fs::TemporaryName{name + ".", ".tmp", 6};
}

// The failed step's own word, without the temporary file's path.
std::string_view StepName(base::fs::AtomicWriteFailure::Step step) {
  using Step = base::fs::AtomicWriteFailure::Step;
  switch (step) {
    case Step::kCreate:
      return "create temporary file";
    case Step::kWrite:
      return "write";
    case Step::kChmod:
      return "chmod";
    case Step::kSync:
      return "sync";
    case Step::kClose:
      return "close";
    case Step::kRename:
      return "rename";
  }
  return "write";
}

}  // namespace

base::Result<std::optional<std::string>> ReadSettingsFile(const std::filesystem::path& folder,
                                                          const std::string& name) {
  base::Result<base::fs::ScopedFd> fd =
      base::fs::OpenForReading(folder / base::fs::PathFromUtf8(name));
  if (!fd) {
    const int err = base::fs::ErrnoOf(fd.error());
    if (err == ENOENT) return std::nullopt;
    return base::Fail(Wrapped("read", name, SysError("open", err)));
  }
  base::Result<std::string> data = base::fs::ReadAll(fd->get());
  if (!data) {
    return base::Fail(Wrapped("read", name, SysError("read", base::fs::ErrnoOf(data.error()))));
  }
  return std::optional<std::string>(std::move(*data));
}

base::Status ReplaceSettingsFile(const std::filesystem::path& folder, const std::string& name,
                                 const std::string& bytes) {
  base::Status written = base::fs::WriteFileAtomic(
      folder / base::fs::PathFromUtf8(name), bytes,
      base::fs::AtomicWriteOptions{.mode = 0600, .sync = true, .temporary = TemporaryOf(name)});
  if (written.has_value()) return base::Ok();
  const base::fs::AtomicWriteFailure* failure =
      written.error().Find<base::fs::AtomicWriteFailure>();
  if (failure == nullptr) return base::Fail(Wrapped("write", name, std::move(written).error()));
  const bool renaming = failure->step == base::fs::AtomicWriteFailure::Step::kRename;
  return base::Fail(Wrapped(renaming ? "replace" : "write", name,
                            SysError(StepName(failure->step), failure->code)));
}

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
