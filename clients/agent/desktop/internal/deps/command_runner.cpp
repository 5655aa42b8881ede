/*
 * Runs one external command under a time limit and folds its result into text plus an optional
 * failure reason. A command that fails after starting still returns the output it printed; one
 * that could not be run returns only the error message.
 */
#include "clients/agent/desktop/internal/deps/command_runner.h"

#include <fmt/core.h>

#include <cctype>
#include <cstring>

#include "base/process/process.h"
#include "engine/shell/shell.h"

namespace desktop::deps {

CommandOutput ProcessRunner::Run(const base::Context& ctx, const std::vector<std::string>& command,
                                 std::chrono::milliseconds timeout) {
  // Checked first because command[0] and begin() + 1 below need at least one element.
  if (command.empty()) return {"", "empty command"};
  auto [run_ctx, cancel] = ctx.WithTimeout(timeout);
  base::process::Options options;
  options.program = command[0];
  options.args.assign(command.begin() + 1, command.end());
  options.merge_output = true;
  // Probes need only their first line and install logs only their end.
  options.output_limit = {.head = 16 * 1024, .tail = 48 * 1024};
  engine::shell::HideConsole(options);

  auto done = base::process::Run(run_ctx, options);
  cancel();
  if (!done) return {"", done.error().message()};
  CommandOutput out;
  out.output = done->stdout_buffer.Text();
  if (done->stdout_buffer.dropped_bytes() > 0) {
    // Marks the gap between the kept head and tail. The offset repeats the head limit set above,
    // so the two must change together.
    out.output.insert(16 * 1024, "\n…\n");
  }
  // The context error is tested first, so a timed-out run reports that even if a signal also ended
  // it.
  if (done->context_error) {
    out.failure = done->context_error->message();
#ifndef _WIN32
  } else if (done->term_signal != 0) {
    std::string name = strsignal(done->term_signal);
    if (!name.empty())
      name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    out.failure = "signal: " + name;
#endif
  } else if (done->exit_code != 0) {
    out.failure = fmt::format("exit status {}", done->exit_code);
  } else if (done->io_incomplete) {
    out.failure = "output still held open after the program exited";
  }
  return out;
}

}  // namespace desktop::deps
