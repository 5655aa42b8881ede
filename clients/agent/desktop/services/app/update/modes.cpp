#include "clients/agent/desktop/services/app/update/modes.h"

#include <algorithm>

#include "base/json/writer.h"
#include "base/process/console_output.h"
#include "clients/agent/desktop/services/app/update/version.h"

namespace desktop::update {

Mode SelectMode(const std::vector<std::string>& args) {
  if (std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a == "--apply-update" || a.starts_with("--apply-update=");
      })) {
    return Mode::kHelper;
  }
  if (std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a == "--update-check" || a == "--update-now";
      })) {
    return Mode::kCommandLine;
  }
  if (std::find(args.begin(), args.end(), "--version") != args.end()) return Mode::kVersion;
  return Mode::kDesktop;
}

int RunUpdateCLI(const std::vector<std::string>& args, Options options, std::FILE* out,
                 std::FILE* err) {
  const bool install = std::find(args.begin(), args.end(), "--update-now") != args.end();
  // No window here: nothing to emit to, nothing to quit.
  options.host = {};
  Updater updater(std::move(options));
  base::Result<UpdateInfo> info = updater.CheckForUpdate(true);
  if (!info.has_value()) {
    base::process::WriteOutput(err, "update-check: " + info.error().message() + "\n");
    return 1;
  }
  std::string json = base::json::Write(
      info->ToJson(), base::json::WriteOptions{.indent = 2, .trailing_newline = true});
  base::process::WriteOutput(out, json);
  if (!install) return info->has_update ? 0 : 3;
  // A packaged install has no update of its own to offer; ApplyUpdate says why.
  const bool newer = CompareVersions(NormalizeVersion(info->latest_version),
                                     NormalizeVersion(info->current_version)) > 0;
  if (!info->has_update && !(newer && updater.IsPackaged())) {
    base::process::WriteOutput(out, "already up to date\n");
    return 3;
  }
  if (base::Status st = updater.ApplyUpdate(); !st.has_value()) {
    base::process::WriteOutput(err, "update-now: " + st.error().message() + "\n");
    return 1;
  }
  base::process::WriteOutput(out, "update handed to helper; this process will exit\n");
  std::fflush(out);
  return 0;
}

int RunVersion(Options options, std::FILE* out) {
  options.host = {};
  std::string json =
      base::json::Write(Updater(std::move(options)).GetVersionInfo().ToJson(),
                        base::json::WriteOptions{.indent = 2, .trailing_newline = true});
  base::process::WriteOutput(out, json);
  return 0;
}

std::optional<int> RunUpdateModes(const std::vector<std::string>& args, Options options,
                                  HelperOptions helper_options) {
  switch (SelectMode(args)) {
    case Mode::kHelper:
      if (!helper_options.data_dir) helper_options.data_dir = options.data_dir;
      return RunUpdateHelper(args, std::move(helper_options));
    case Mode::kCommandLine:
      return RunUpdateCLI(args, std::move(options));
    case Mode::kVersion:
      return RunVersion(std::move(options));
    case Mode::kDesktop:
      break;
  }
  return std::nullopt;
}

}  // namespace desktop::update
