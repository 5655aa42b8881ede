#include "clients/agent/desktop/services/app/update/restore_name.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <system_error>

#include "base/fs/utf8_path.h"
#include "base/fs/written_file.h"
#include "clients/agent/desktop/services/app/update/helper.h"
#include "clients/agent/desktop/services/app/update/state_files.h"

namespace desktop::update {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kOldSide = ".old";

}  // namespace

std::optional<stdfs::path> RestoreOwnName(const stdfs::path& running, const stdfs::path& data_dir,
                                          const RenameFunc& rename_in) {
  const RenameFunc rename = rename_in ? rename_in : RenameFunc(base::fs::Rename);
  if (!base::fs::Utf8FromPath(running.filename()).ends_with(kOldSide)) return std::nullopt;
  std::optional<UpdateApplyResult> status =
      ReadUpdateApplyStatus(data_dir / "updates" / "apply-status.json");
  if (!status || status->status != "failed" || status->target.empty()) return std::nullopt;
  // The very file the helper moved aside, whatever form its path was given in.
  const stdfs::path target = base::fs::SystemPathFromUtf8(status->target);
  const stdfs::path side = base::fs::SystemPathFromUtf8(status->target + std::string(kOldSide));
  std::error_code ec;
  if (!stdfs::equivalent(running, side, ec) || ec) return std::nullopt;
  const bool name_taken = stdfs::exists(stdfs::symlink_status(target, ec));
  const bool failed_new_left = !status->to.empty() && status->current == status->to;
  if (name_taken && !failed_new_left) return std::nullopt;

  HelperOptions log_options;
  log_options.data_dir = [data_dir]() -> base::Result<stdfs::path> { return data_dir; };
  log_options.stderr_stream = nullptr;
  HelperLog log(log_options);
  const std::string from = base::fs::Utf8FromPath(running);
  base::Status moved = rename(running, target);
  if (moved.has_value()) {
    log.Print(fmt::format("the previous version took its name back: {} is {} again", from,
                          status->target));
    return target;
  }
  // Held by another program: a whole copy takes the name in one rename.
  const stdfs::path copy = base::fs::SystemPathFromUtf8(status->target + ".restore");
  stdfs::remove(copy, ec);
  base::Status copied = CopyFileMode(running, copy, 0755);
  if (copied.has_value()) copied = rename(copy, target);
  if (copied.has_value()) {
    log.Print(fmt::format(
        "the previous version took its name back: a copy of {} is {} ({}); the file it runs "
        "from goes at a later start",
        from, status->target, moved.error().message()));
    return target;
  }
  stdfs::remove(copy, ec);
  log.Print(fmt::format("the previous version could not take its name back: {}; copy: {}",
                        moved.error().message(), copied.error().message()));
  return std::nullopt;
}

}  // namespace desktop::update
