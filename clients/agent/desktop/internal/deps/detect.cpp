#include "clients/agent/desktop/internal/deps/detect.h"

#include "base/text/trim.h"
#include "base/text/truncate.h"

namespace desktop::deps {
namespace {}  // namespace

std::string VersionFromOutput(std::string_view output) {
  std::string_view text = base::text::TrimSpace(output);
  std::string_view line = base::text::TrimSpace(text.substr(0, text.find('\n')));
  return std::string(base::text::TruncateToBytes(line, kMaxVersionBytes));
}

Detection Detect(const Dependency& dep, const LookPathFunc& look_path, CommandRunner& runner,
                 std::chrono::milliseconds probe_timeout) {
  std::optional<std::string> program;
  for (const std::string& bin : dep.bins) {
    program = look_path(bin);
    if (program) break;
  }
  if (!program) return {};

  const bool strict = !dep.check_args.empty();
  const std::vector<std::string>& args = strict ? dep.check_args : dep.version_args;
  if (args.empty()) return {.installed = true};

  std::vector<std::string> command{*program};
  command.insert(command.end(), args.begin(), args.end());
  CommandOutput out = runner.Run(base::Context::Background(), command, probe_timeout);
  if (strict && out.failure) return {};
  return {.installed = true, .version = VersionFromOutput(out.output)};
}

}  // namespace desktop::deps
