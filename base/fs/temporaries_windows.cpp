// The folder scan on Windows: names come as UTF-16 and are compared in UTF-8;
// links (reparse points) are neither followed nor removed.
#include <cerrno>
#include <system_error>

#include "base/fs/path_error.h"
#include "base/fs/temporaries.h"
#include "base/fs/temporary_name_match.h"

namespace base::fs {
namespace {

namespace stdfs = std::filesystem;

// Calls `visit` with each regular file of the shape of `name`, until it
// returns false.
template <typename Visit>
Status ForEachTemporary(const stdfs::path& folder, const TemporaryName& name, Visit visit) {
  const stdfs::path dir = folder.empty() ? stdfs::path(".") : folder;
  std::error_code code;
  stdfs::directory_iterator it(dir, code);
  if (code) {
    int err = ErrnoOfCode(code);
    if (err == ENOENT) return Ok();
    return Fail(PathError("open", dir, err));
  }
  Status result = Ok();
  for (; it != stdfs::directory_iterator(); it.increment(code)) {
    const stdfs::path& entry = it->path();
    const std::u8string file = entry.filename().u8string();
    if (!MatchesTemporaryName(
            std::string_view(reinterpret_cast<const char*>(file.data()), file.size()), name)) {
      continue;
    }
    std::error_code status_code;
    if (!stdfs::is_regular_file(stdfs::symlink_status(entry, status_code))) continue;
    if (!visit(entry, result)) return result;
  }
  if (code) result = Fail(PathError("read folder", dir, ErrnoOfCode(code)));
  return result;
}

}  // namespace

bool HasTemporaries(const stdfs::path& folder, const TemporaryName& name) {
  bool found = false;
  Status scanned = ForEachTemporary(folder, name, [&](const stdfs::path&, Status&) {
    found = true;
    return false;
  });
  return scanned.has_value() && found;
}

Status RemoveTemporaries(const stdfs::path& folder, const TemporaryName& name) {
  return ForEachTemporary(folder, name, [](const stdfs::path& file, Status& result) {
    std::error_code code;
    stdfs::remove(file, code);
    if (code && ErrnoOfCode(code) != ENOENT && result.has_value()) {
      result = Fail(PathError("remove", file, ErrnoOfCode(code)));
    }
    return true;
  });
}

}  // namespace base::fs
