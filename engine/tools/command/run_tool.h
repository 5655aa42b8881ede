// The command tool "run": runs one command line through the machine's shell
// in the foreground and returns the command, its exit code, its duration, a
// time-out notice and its output and error text. A non-zero exit code is
// part of the result, never an error.
//
// Running the model's command line is this tool's purpose, so the line goes
// to the shell as it is. An optional approval hook guards it: with a hook, a
// command marked requires_approval, or one that looks destructive, runs only
// when the hook approves. The tool's description names the shell that the
// process resolved once.
#ifndef ENGINE_TOOLS_COMMAND_RUN_TOOL_H_
#define ENGINE_TOOLS_COMMAND_RUN_TOOL_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/shell/run.h"
#include "engine/shell/shell.h"
#include "engine/tools/parse_input.h"
#include "engine/tools/tool.h"

namespace engine::tools {

inline constexpr char kRunToolName[] = "run";

// (context, command line) -> approved, or the failure to ask.
using ApprovalHandler =
    std::function<base::Result<bool>(const base::Context& ctx, const std::string& command)>;

struct ExecuteCommandInput {
  std::string command;
  std::string cwd;
  int64_t timeout = 0;  // seconds
  bool requires_approval = false;

  void DescribeFields(FieldList& f) {
    f.Add("command", &command);
    f.Add("cwd", &cwd);
    f.Add("timeout", &timeout);
    f.Add("requires_approval", &requires_approval);
  }
};

// What runs the command; shell::Run unless a test hands in another.
using CommandRunner =
    std::function<shell::Result(const base::Context& ctx, std::string_view command,
                                std::string_view folder, std::chrono::milliseconds timeout)>;

struct RunToolOptions {
  // The shell the description names; shell::Resolve() when empty.
  std::optional<shell::Shell> shell;
  CommandRunner runner;
};

class RunTool : public BaseTool {
 public:
  explicit RunTool(ApprovalHandler approve, RunToolOptions options = {});

  // Sets or replaces the hook for the next calls; the description and schema
  // stay as they were built.
  void SetApprovalHandler(ApprovalHandler approve) { approve_ = std::move(approve); }

  // Fails only with a decoding error or "command is required"; everything
  // else, a refused approval included, is result text.
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  ApprovalHandler approve_;
  CommandRunner runner_;
};

std::shared_ptr<RunTool> NewRunToolWithApproval(ApprovalHandler approve);
// Without a hook: nothing is asked.
std::shared_ptr<RunTool> NewRunTool();

// The sentence of the description that tells the model which shell runs its
// commands.
std::string ShellSentence(const shell::Shell& shell);

// The result text of one run.
std::string FormatCommandResult(const shell::Result& result);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_COMMAND_RUN_TOOL_H_
