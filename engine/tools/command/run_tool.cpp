#include "engine/tools/command/run_tool.h"

#include <fmt/core.h>

#include "base/text/trim.h"
#include "engine/shell/destructive.h"
#include "engine/shell/output.h"

namespace engine::tools {
namespace {

constexpr char kShortApprovalText[] = "\"Set true for commands that modify the system.\"";
constexpr char kLongApprovalText[] =
    "\"Set true for commands that modify the system \xe2\x80\x94 the user is asked before "
    "execution (destructive commands are always asked regardless)\"";

constexpr char kRunSchema[] =
    R"js({"type":"object","properties":{)js"
    R"js("command":{"type":"string","description":"The shell command to execute"},)js"
    R"js("cwd":{"type":"string","description":"Working directory for the command (optional)"},)js"
    R"js("timeout":{"type":"integer","description":"Timeout in SECONDS (default 120, max 600). Write 300 for five minutes, not 300000.","default":120},)js"
    R"js("requires_approval":{"type":"boolean","description":"Set true for commands that modify the system."}},)js"
    R"js("required":["command"]})js";

constexpr char kApprovalSentence[] =
    " Destructive commands (rm/del, git reset --hard, docker rm, shutdown\xe2\x80\xa6) and "
    "commands with requires_approval ask the user for approval before running.";

std::string BuildSchema(bool with_hook) {
  std::string schema = kRunSchema;
  if (with_hook) {
    size_t at = schema.find(kShortApprovalText);
    if (at != std::string::npos) {
      schema.replace(at, std::string_view(kShortApprovalText).size(), kLongApprovalText);
    }
  }
  return schema;
}

std::string BuildDescription(const shell::Shell& shell, bool with_hook) {
  return fmt::format(
      "Execute a shell command in the foreground and wait for it to finish. {} Use it for "
      "builds, tests, git and other system operations. Do NOT use it to read files (use read) or "
      "search code (use grep/glob). Default timeout {}s (max 600s, set per call, in SECONDS "
      "\xe2\x80\x94 write 300 for five minutes, not 300000); a command that outlives its timeout "
      "is killed (whole process tree) and reports the partial output with a timeout note. Stdout "
      "and stderr are reported separately, each capped at {}KB (head + tail kept). A non-zero "
      "exit code is part of the result, not an error. cwd runs the command in that directory. Do "
      "NOT use it to start long-running servers.{}",
      ShellSentence(shell),
      std::chrono::duration_cast<std::chrono::seconds>(shell::kDefaultTimeout).count(),
      shell::kOutputLimit / 1024, with_hook ? kApprovalSentence : "");
}

}  // namespace

std::string ShellSentence(const shell::Shell& shell) {
  if (shell.is_bash) {
    return "Commands run under bash: POSIX syntax works (&& chains, $() substitution, $VAR "
           "variables, test -f).";
  }
  if (shell.Name() == "cmd") {
    return "This machine has no bash; commands run through cmd.exe. Write cmd syntax: & or a "
           "newline instead of &&, %VAR% instead of $VAR, if exist instead of test -f. Native "
           "tools (git, go, npm) work as usual.";
  }
  return "Commands run under sh: POSIX syntax works (&& chains, $() substitution, $VAR "
         "variables).";
}

RunTool::RunTool(ApprovalHandler approve, RunToolOptions options)
    : BaseTool(kRunToolName,
               BuildDescription(options.shell ? *options.shell : shell::Resolve(),
                                static_cast<bool>(approve)),
               BuildSchema(static_cast<bool>(approve))),
      approve_(std::move(approve)),
      runner_(options.runner ? std::move(options.runner) : CommandRunner(shell::Run)) {}

std::string FormatCommandResult(const shell::Result& r) {
  std::string out = fmt::format("Command: {}\nExit code: {}\nDuration: {}ms\n", r.command,
                                r.exit_code, r.duration_ms);
  if (r.timed_out) out += "Status: TIMED OUT \xe2\x80\x94 the process tree was killed\n";
  if (!r.stdout_text.empty()) out += "\nOutput:\n" + r.stdout_text + "\n";
  if (!r.stderr_text.empty()) out += "\nErrors:\n" + r.stderr_text + "\n";
  return out;
}

base::Result<std::string> RunTool::Execute(const base::Context& ctx, std::string_view input) {
  ExecuteCommandInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (base::text::TrimSpace(in.command).empty()) return base::Fail(shell::ErrCommandRequired());

  const bool needs_approval = in.requires_approval || shell::IsDestructiveCommand(in.command);
  if (needs_approval && approve_) {
    base::Result<bool> approved = approve_(ctx, in.command);
    if (!approved.has_value()) {
      return "Command NOT executed: approval request failed (" + approved.error().message() + ").";
    }
    if (!*approved) return std::string("Command NOT executed: approval denied by the user.");
  }

  // Zero lets the runner choose its default. Seconds above the runner's cap
  // are lowered to it here already, so that no value the model sends can
  // overflow the conversion to milliseconds.
  std::chrono::milliseconds timeout{0};
  if (in.timeout > 0) {
    const int64_t cap =
        std::chrono::duration_cast<std::chrono::seconds>(shell::kMaxTimeout).count();
    timeout = std::chrono::seconds(std::min(in.timeout, cap));
  }
  return FormatCommandResult(runner_(ctx, in.command, in.cwd, timeout));
}

std::shared_ptr<RunTool> NewRunToolWithApproval(ApprovalHandler approve) {
  return std::make_shared<RunTool>(std::move(approve));
}

std::shared_ptr<RunTool> NewRunTool() { return std::make_shared<RunTool>(nullptr); }

}  // namespace engine::tools
