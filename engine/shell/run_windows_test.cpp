// The runner on Windows through the command interpreter (Wine has no Git
// Bash, so Resolve chooses cmd there).
#include <gtest/gtest.h>

#include <filesystem>

#include "base/fs/utf8_path.h"
#include "base/testing/temp_dir.h"
#include "engine/shell/run.h"

namespace engine::shell {
namespace {

using namespace std::chrono_literals;

class RunWindowsTest : public ::testing::Test {
 protected:
  Runner runner_{RunnerOptions{.wait_delay = 500ms}};
  base::testing::ScopedTempDir dir_{"zk shell"};
};

TEST_F(RunWindowsTest, ResolvesTheCommandInterpreterWithoutGitBash) {
  if (Resolve().is_bash) GTEST_SKIP() << "Git Bash is installed here";
  EXPECT_EQ(Resolve().Name(), "cmd");
}

TEST_F(RunWindowsTest, QuotedLineExitCodeAndStreams) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  const std::string command = "echo \"two  words\"& echo oops 1>&2& exit /b 3";
  Result r = runner_.Run(base::Context::Background(), command, "", 30s);
  EXPECT_EQ(r.command, command);
  EXPECT_EQ(r.stdout_text, "\"two  words\"\r\n");
  EXPECT_EQ(r.stderr_text, "oops \r\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.timed_out);
}

TEST_F(RunWindowsTest, RunsInTheGivenFolder) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  Result r = runner_.Run(base::Context::Background(), "cd", dir_.path().string(), 30s);
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(base::fs::PathFromUtf8(r.stdout_text.substr(0, r.stdout_text.find('\r'))), dir_.path());
}

TEST_F(RunWindowsTest, TimeOutReportsTheNotice) {
  if (Resolve().is_bash) GTEST_SKIP() << "these lines are cmd syntax";
  // A counting loop of step 0 never ends (cmd has no sleep of its own).
  auto [ctx, cancel] = base::Context::Background().WithTimeout(500ms);
  Result r = runner_.Run(ctx, "for /L %i in (1,0,2) do @rem", "", 2s);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.stderr_text.rfind("Command timed out after 2 seconds", 0), 0u) << r.stderr_text;
}

}  // namespace
}  // namespace engine::shell
