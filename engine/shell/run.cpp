#include "engine/shell/run.h"

#include <fmt/core.h>

#include "base/process/process.h"
#include "base/text/ascii.h"
#include "engine/shell/cmd_batch.h"
#include "engine/shell/output.h"

namespace engine::shell {

std::chrono::milliseconds BoundTimeout(std::chrono::milliseconds timeout) {
  if (timeout <= std::chrono::milliseconds::zero()) return kDefaultTimeout;
  if (timeout > kMaxTimeout) return kMaxTimeout;
  return timeout;
}

Result Runner::Run(const base::Context& ctx, std::string_view command, std::string_view folder,
                   std::chrono::milliseconds timeout) const {
  const std::chrono::milliseconds bounded = BoundTimeout(timeout);
  auto [run_ctx, cancel] = ctx.WithTimeout(bounded);
  const Shell& shell = options_.shell ? *options_.shell : Resolve();

  base::process::Options process;
  process.program = shell.path;
  process.args = shell.args;
  // cmd runs its command line only up to the first line feed: a command of
  // several lines runs as a batch file, removed when the run is over.
  const bool is_cmd = !shell.is_bash && base::text::EqualFoldAscii(shell.Name(), "cmd");
  std::optional<CmdBatchFile> batch;
  std::optional<base::Error> not_started;
  if (is_cmd && IsSeveralLines(command)) {
    base::Result<CmdBatch> prepared = PrepareCmdBatch(command, shell.args);
    if (prepared) {
      process.args = std::move(prepared->args);
      batch.emplace(std::move(prepared->file));
    } else {
      not_started = std::move(prepared.error());
    }
  } else {
    process.args.emplace_back(is_cmd ? WithoutTrailingLineEnds(command) : command);
  }
  // The command interpreter reads its command line itself: quoting it for the
  // C runtime would hand it escapes it does not understand.
  process.verbatim_last_arg = !shell.is_bash;
  // What Windows console programs write in the console's code page reaches
  // the result as UTF-8 like the rest.
  process.console_text = true;
  // cmd's own commands write UTF-8, so no name of theirs is mistaken. A
  // batch file is left in the console's code page: its lines are read in the
  // console's code page of the moment (Wine's cmd: the OEM code page whatever
  // the console's), so the switch would change them; its own commands then
  // write in that code page, and names valid in both encodings read in it.
  if (is_cmd && !batch && !not_started) {
    process.args.back() = WithUtf8Console(process.args.back(), SystemFolder());
  }
  process.console_text_in_code_page = batch.has_value();
  process.dir = std::string(folder);
  process.wait_delay = options_.wait_delay;
  // Enough of each stream that TruncateOutput cuts exactly as it would cut the
  // whole text: it needs only the first kOutputHead and the last
  // kOutputLimit - kOutputHead bytes (plus a character's worth).
  process.output_limit = {.head = kOutputLimit, .tail = kOutputLimit};
  HideConsole(process);

  const auto start = std::chrono::steady_clock::now();
  base::Result<base::process::Completion> done =
      not_started ? base::Fail(*not_started) : base::process::Run(run_ctx, process);
  batch.reset();
  Result result;
  result.command = std::string(command);
  if (done) {
    result.stdout_text = TruncateOutput(done->stdout_buffer.Text());
    result.stderr_text = TruncateOutput(done->stderr_buffer.Text());
  }
  result.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();

  std::optional<base::Error> ctx_err = run_ctx.Err();
  if (ctx_err && ctx_err->Is(base::ErrorKind::kDeadlineExceeded)) {
    result.timed_out = true;
    result.exit_code = -1;
    std::string notice =
        fmt::format("Command timed out after {} seconds",
                    std::chrono::duration_cast<std::chrono::seconds>(bounded).count());
    result.stderr_text = JoinNonEmpty({notice, result.stderr_text});
  } else if (!done) {
    result.exit_code = -1;
    result.stderr_text = JoinNonEmpty({done.error().message(), result.stderr_text});
  } else if (done->context_error) {
    // Cancelled by the caller: the tree was killed; say so rather than report
    // only a missing exit code.
    result.exit_code = -1;
    result.stderr_text = JoinNonEmpty({done->context_error->message(), result.stderr_text});
  } else if (done->exit_code != 0) {
    result.exit_code = done->exit_code;
  } else if (done->io_incomplete) {
    result.exit_code = -1;
    result.stderr_text = JoinNonEmpty(
        {fmt::format("output still held open {} ms after the command exited (a background "
                     "process keeps it); later output is lost",
                     options_.wait_delay.count()),
         result.stderr_text});
  } else {
    result.exit_code = 0;
  }
  cancel();
  return result;
}

Result Run(const base::Context& ctx, std::string_view command, std::string_view folder,
           std::chrono::milliseconds timeout) {
  return Runner().Run(ctx, command, folder, timeout);
}

base::json::Value ToJson(const Result& result) {
  return base::json::Value::MakeObject({
      {"command", result.command},
      {"stdout", result.stdout_text},
      {"stderr", result.stderr_text},
      {"exit_code", result.exit_code},
      {"duration_ms", result.duration_ms},
      {"timed_out", result.timed_out},
  });
}

}  // namespace engine::shell
