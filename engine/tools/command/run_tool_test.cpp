#include "engine/tools/command/run_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "engine/tools/search/search_tools_testing.h"

namespace engine::tools {
namespace {

using search_testing::Tree;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using namespace std::chrono_literals;

const shell::Shell kBash{.path = "/bin/bash", .args = {"-c"}, .is_bash = true};

std::string Args(const std::string& command, base::json::Object extra = {}) {
  base::json::Value v = base::json::Value::MakeObject({{"command", command}});
  for (auto& [key, value] : extra) v[key] = value;
  return base::json::Write(v);
}

// The result text without its duration, which varies from run to run.
std::string WithoutDuration(std::string text) {
  size_t at = text.find("Duration: ");
  if (at == std::string::npos) return text;
  size_t end = text.find('\n', at);
  return text.erase(at, end - at + 1);
}

class RunToolTest : public ::testing::Test {
 protected:
#ifdef _WIN32
  // These cases run POSIX shell syntax through bash; the command interpreter
  // forms are in engine/shell's Windows tests.
  void SetUp() override { GTEST_SKIP() << "needs Git Bash, which Wine does not have"; }
#endif
  std::string RunOk(RunTool& tool, const std::string& args,
                    const base::Context& ctx = base::Context::Background()) {
    auto out = tool.Execute(ctx, args);
    EXPECT_TRUE(out.has_value()) << out.error().message();
    return out.value_or("");
  }
  std::string RunOk(const std::string& args) {
    RunTool tool(nullptr, {.shell = kBash});
    return RunOk(tool, args);
  }
  Tree dir_;
};

TEST_F(RunToolTest, OutputErrorsAndExitCodeWithRealBash) {
  const std::string text = RunOk(Args("echo out; echo err >&2; exit 3"));
  EXPECT_THAT(text,
              StartsWith("Command: echo out; echo err >&2; exit 3\nExit code: 3\nDuration: "));
  EXPECT_THAT(text, EndsWith("ms\n\nOutput:\nout\n\n\nErrors:\nerr\n\n"));
  EXPECT_EQ(WithoutDuration(RunOk(Args("true"))), "Command: true\nExit code: 0\n");
  EXPECT_EQ(WithoutDuration(RunOk(Args("printf abc"))),
            "Command: printf abc\nExit code: 0\n\nOutput:\nabc\n");
}

TEST_F(RunToolTest, CommandRunsInTheGivenFolderAsReceived) {
  const std::string text = RunOk(Args("  pwd", {{"cwd", dir_.path()}}));
  EXPECT_EQ(WithoutDuration(text),
            "Command:   pwd\nExit code: 0\n\nOutput:\n" + dir_.path() + "\n\n");
  // POSIX syntax reaches bash unchanged.
  EXPECT_THAT(RunOk(Args("A=1 && test -d / && echo $((A+1)) $(echo sub)", {{"cwd", dir_.path()}})),
              HasSubstr("Output:\n2 sub\n"));
}

TEST_F(RunToolTest, StartFailureIsResultText) {
  const std::string text = RunOk(Args("true", {{"cwd", dir_.Path("missing")}}));
  EXPECT_THAT(text, HasSubstr("Exit code: -1\n"));
  EXPECT_THAT(text, HasSubstr("\nErrors:\n"));
  EXPECT_THAT(text, HasSubstr(dir_.Path("missing")));
}

TEST_F(RunToolTest, LongOutputKeepsHeadAndTail) {
  const std::string text = RunOk(Args("for i in $(seq 1 10000); do echo line$i; done"));
  EXPECT_THAT(text, HasSubstr("Output:\nline1\nline2\n"));
  EXPECT_THAT(text, HasSubstr("\n[... output truncated ...]\n"));
  EXPECT_THAT(text, HasSubstr("line10000\n\n"));
  const size_t start = text.find("Output:\n") + 8;
  const size_t end = text.rfind("\n\n");
  EXPECT_LE(end - start, 32768u);
}

TEST_F(RunToolTest, InputErrors) {
  RunTool tool(nullptr, {.shell = kBash});
  for (const char* args : {R"js({"command":""})js", R"js({"command":"  \n\t"})js", R"js({})js"}) {
    auto out = tool.Execute(base::Context::Background(), args);
    ASSERT_FALSE(out.has_value()) << args;
    EXPECT_EQ(out.error().message(), "command is required");
  }
  for (const char* args : {R"js({"command":"true","timeout":"5"})js",
                           R"js({"command":"true","timeout":1.5})js", "[", ""}) {
    auto out = tool.Execute(base::Context::Background(), args);
    ASSERT_FALSE(out.has_value()) << args;
    EXPECT_THAT(out.error().message(), StartsWith("failed to parse input: "));
  }
}

TEST_F(RunToolTest, TimeoutsReachTheRunner) {
  std::vector<std::chrono::milliseconds> seen;
  RunTool tool(nullptr, {.shell = kBash,
                         .runner = [&](const base::Context&, std::string_view command,
                                       std::string_view, std::chrono::milliseconds timeout) {
                           seen.push_back(timeout);
                           return shell::Result{.command = std::string(command)};
                         }});
  for (const char* args :
       {R"js({"command":"x"})js", R"js({"command":"x","timeout":0})js",
        R"js({"command":"x","timeout":-5})js", R"js({"command":"x","timeout":null})js",
        R"js({"command":"x","timeout":300})js", R"js({"command":"x","timeout":300000})js",
        R"js({"command":"x","timeout":9223372036854775807})js"}) {
    RunOk(tool, args);
  }
  ASSERT_EQ(seen.size(), 7u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(shell::BoundTimeout(seen[i]), 120s) << i;
  EXPECT_EQ(seen[4], 300s);
  EXPECT_EQ(seen[5], 600s);
  EXPECT_EQ(seen[6], 600s);
}

TEST_F(RunToolTest, TimeOutKillsTheTreeAndKeepsThePartialOutput) {
  // The real runner with the time-out scaled down (6 s to 3 s) to keep the
  // test short while leaving the command time to print on a loaded machine,
  // where starting bash alone has taken over half a second.
  RunTool tool(nullptr, {.shell = kBash,
                         .runner = [](const base::Context& ctx, std::string_view command,
                                      std::string_view folder, std::chrono::milliseconds timeout) {
                           return shell::Run(ctx, command, folder, timeout / 2);
                         }});
  const auto start = std::chrono::steady_clock::now();
  const std::string text =
      RunOk(tool, Args("echo before; echo oops >&2; sleep 30", {{"timeout", 6}}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_THAT(text, HasSubstr("\nExit code: -1\n"));
  EXPECT_THAT(text, HasSubstr("ms\nStatus: TIMED OUT \xe2\x80\x94 the process tree was killed\n"
                              "\nOutput:\nbefore\n\n\nErrors:\nCommand timed out after 3 seconds; "
                              "oops\n"));
}

TEST_F(RunToolTest, CancellationEndsTheCommand) {
  RunTool tool(nullptr, {.shell = kBash});
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(200ms);
    cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string text = RunOk(tool, Args("echo started; sleep 30"), ctx);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_THAT(text, HasSubstr("\nExit code: -1\n"));
  EXPECT_THAT(text, Not(HasSubstr("TIMED OUT")));
  EXPECT_THAT(text, HasSubstr("\nErrors:\ncontext canceled\n"));
}

TEST_F(RunToolTest, WithoutAHookNothingIsAsked) {
  const std::string marker = dir_.Path("ran");
  EXPECT_THAT(RunOk(Args("touch " + marker + " && rm " + marker + " && echo done")),
              HasSubstr("Output:\ndone\n"));
  EXPECT_THAT(RunOk(Args("echo yes", {{"requires_approval", true}})), HasSubstr("Output:\nyes\n"));
}

TEST_F(RunToolTest, HookDecidesForDestructiveOrMarkedCommands) {
  std::vector<std::string> asked;
  base::Result<bool> answer = false;
  RunTool tool(
      [&](const base::Context&, const std::string& command) -> base::Result<bool> {
        asked.push_back(command);
        return answer;
      },
      {.shell = kBash});
  const std::string marker = dir_.Path("marker");

  EXPECT_EQ(RunOk(tool, Args("touch " + marker + "; rm -f " + marker)),
            "Command NOT executed: approval denied by the user.");
  EXPECT_EQ(RunOk(tool, Args("touch " + marker, {{"requires_approval", true}})),
            "Command NOT executed: approval denied by the user.");
  EXPECT_FALSE(std::filesystem::exists(marker));

  answer = base::Fail("the window was closed");
  EXPECT_EQ(RunOk(tool, Args("SHUTDOWN -h now")),
            "Command NOT executed: approval request failed (the window was closed).");

  answer = true;
  EXPECT_THAT(RunOk(tool, Args("touch " + marker, {{"requires_approval", true}})),
              HasSubstr("Exit code: 0\n"));
  EXPECT_TRUE(std::filesystem::exists(marker));

  // Harmless commands are not put to the hook.
  EXPECT_THAT(RunOk(tool, Args("echo hi")), HasSubstr("Output:\nhi\n"));
  EXPECT_EQ(asked,
            (std::vector<std::string>{"touch " + marker + "; rm -f " + marker, "touch " + marker,
                                      "SHUTDOWN -h now", "touch " + marker}));

  // A hook set later is used for the next call.
  tool.SetApprovalHandler([](const base::Context&, const std::string&) { return false; });
  EXPECT_EQ(RunOk(tool, Args("git reset --hard")),
            "Command NOT executed: approval denied by the user.");
}

TEST(RunToolDefinitionTest, DescriptionNamesTheShell) {
  const std::string tail =
      " Use it for builds, tests, git and other system operations. Do NOT use it to read files "
      "(use read) or search code (use grep/glob). Default timeout 120s (max 600s, set per call, in "
      "SECONDS \xe2\x80\x94 write 300 for five minutes, not 300000); a command that outlives its "
      "timeout is killed (whole process tree) and reports the partial output with a timeout note. "
      "Stdout and stderr are reported separately, each capped at 32KB (head + tail kept). A "
      "non-zero exit code is part of the result, not an error. cwd runs the command in that "
      "directory. Do NOT use it to start long-running servers.";
  const std::string head = "Execute a shell command in the foreground and wait for it to finish. ";
  RunTool bash(nullptr, {.shell = kBash});
  EXPECT_EQ(bash.Name(), "run");
  EXPECT_EQ(bash.Description(),
            head +
                "Commands run under bash: POSIX syntax works (&& chains, $() substitution, $VAR "
                "variables, test -f)." +
                tail);
  RunTool cmd(nullptr,
              {.shell = shell::Shell{.path = "C:\\Windows\\System32\\cmd.exe", .args = {"/C"}}});
  EXPECT_EQ(cmd.Description(),
            head +
                "This machine has no bash; commands run through cmd.exe. Write cmd syntax: & or a "
                "newline instead of &&, %VAR% instead of $VAR, if exist instead of test -f. Native "
                "tools (git, go, npm) work as usual." +
                tail);
  RunTool sh(nullptr, {.shell = shell::Shell{.path = "/bin/sh", .args = {"-c"}}});
  EXPECT_EQ(sh.Description(),
            head +
                "Commands run under sh: POSIX syntax works (&& chains, $() substitution, $VAR "
                "variables)." +
                tail);

  RunTool hooked([](const base::Context&, const std::string&) { return true; }, {.shell = kBash});
  EXPECT_EQ(hooked.Description(),
            bash.Description() +
                " Destructive commands (rm/del, git reset --hard, docker rm, shutdown\xe2\x80\xa6) "
                "and commands with requires_approval ask the user for approval before running.");
}

TEST(RunToolDefinitionTest, Schema) {
  const std::string plain =
      R"js({"type":"object","properties":{"command":{"type":"string","description":"The shell command to execute"},"cwd":{"type":"string","description":"Working directory for the command (optional)"},"timeout":{"type":"integer","description":"Timeout in SECONDS (default 120, max 600). Write 300 for five minutes, not 300000.","default":120},"requires_approval":{"type":"boolean","description":"Set true for commands that modify the system."}},"required":["command"]})js";
  auto tool = NewRunTool();
  EXPECT_EQ(tool->InputSchema(), plain);
  EXPECT_TRUE(base::json::IsValid(tool->InputSchema()));
  // Every tool of the process describes the same resolved shell.
  EXPECT_EQ(NewRunTool()->Description(), tool->Description());

  auto hooked =
      NewRunToolWithApproval([](const base::Context&, const std::string&) { return true; });
  std::string want = plain;
  want.replace(want.find("Set true for commands that modify the system."),
               std::string("Set true for commands that modify the system.").size(),
               "Set true for commands that modify the system \xe2\x80\x94 the user is asked before "
               "execution (destructive commands are always asked regardless)");
  EXPECT_EQ(hooked->InputSchema(), want);
  // Setting a hook later leaves the description and schema as built.
  tool->SetApprovalHandler([](const base::Context&, const std::string&) { return true; });
  EXPECT_EQ(tool->InputSchema(), plain);
  EXPECT_EQ(tool->Description(), NewRunTool()->Description());
}

}  // namespace
}  // namespace engine::tools
