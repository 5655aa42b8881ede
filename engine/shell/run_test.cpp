#include "engine/shell/run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/json/writer.h"
#include "base/testing/temp_dir.h"
#include "engine/shell/output.h"

namespace engine::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool ProcessGone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t paren = line.rfind(')');
  return paren == std::string::npos || (paren + 2 < line.size() && line[paren + 2] == 'Z');
}

class RunTest : public ::testing::Test {
 protected:
  Runner runner_{RunnerOptions{.wait_delay = 200ms}};
  base::testing::ScopedTempDir dir_{"zk_shell"};
};

TEST_F(RunTest, ExitCodeAndStreams) {
  Result r = runner_.Run(base::Context::Background(), "echo hi; echo oops >&2; exit 3", "", 10s);
  EXPECT_EQ(r.command, "echo hi; echo oops >&2; exit 3");
  EXPECT_EQ(r.stdout_text, "hi\n");
  EXPECT_EQ(r.stderr_text, "oops\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.timed_out);
  EXPECT_GE(r.duration_ms, 0);
}

TEST_F(RunTest, SuccessInTheGivenFolder) {
  Result r = runner_.Run(base::Context::Background(), "pwd", dir_.path().string(), 10s);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stdout_text, dir_.path().string() + "\n");
  EXPECT_EQ(r.stderr_text, "");
}

TEST_F(RunTest, StartFailuresAreInTheRecord) {
  Runner missing_shell(RunnerOptions{.shell = Shell{"/nonexistent/bash", {"-c"}, true}});
  Result r = missing_shell.Run(base::Context::Background(), "true", "", 10s);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.stderr_text, "fork/exec /nonexistent/bash: no such file or directory");

  std::string folder = (dir_.path() / "missing").string();
  r = runner_.Run(base::Context::Background(), "true", folder, 10s);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.stderr_text, "chdir " + folder + ": no such file or directory");
}

TEST_F(RunTest, TimeOutKillsTheTreeAndReportsTheNotice) {
  fs::path pids = dir_.path() / "pids";
  std::string command = "echo partial >&2; (sleep 30; echo late) & echo $! > '" + pids.string() +
                        "'; bash -c 'echo $$ >> \"$0\"; sleep 30' '" + pids.string() + "'";
  // The caller's own deadline counts as a time-out; the notice names the
  // bounded time-out given to Run.
  // Long enough for a loaded machine to start both sleepers first.
  auto [ctx, cancel] = base::Context::Background().WithTimeout(1500ms);
  Result r = runner_.Run(ctx, command, "", 2s);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.stderr_text, "Command timed out after 2 seconds; partial");
  EXPECT_LT(r.duration_ms, 3000);

  std::ifstream in(pids);
  std::vector<pid_t> left;
  for (pid_t p; in >> p;) left.push_back(p);
  ASSERT_EQ(left.size(), 2u);
  for (pid_t p : left) {
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
      gone = ProcessGone(p);
      if (!gone) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(gone) << "process " << p << " outlived the time-out";
  }
}

TEST_F(RunTest, ShortTimeOutOfItsOwn) {
  Result r = runner_.Run(base::Context::Background(), "sleep 30", "", 250ms);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.stderr_text, "Command timed out after 0 seconds");
}

TEST_F(RunTest, CallerCancellationIsNotATimeOut) {
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  // Cancel only once the command has written its line, however slow the start.
  fs::path ready = dir_.path() / "ready";
  std::thread t([cancel = cancel, ready] {
    for (int i = 0; i < 1000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(10ms);
    cancel();
  });
  Result r =
      runner_.Run(ctx, "echo working >&2; touch '" + ready.string() + "'; sleep 30", "", 10s);
  t.join();
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.stderr_text, "context canceled; working");
  EXPECT_LT(r.duration_ms, 12000);
}

TEST_F(RunTest, LongOutputIsCutAfterTheRun) {
  Result r =
      runner_.Run(base::Context::Background(), "head -c 40000 /dev/zero | tr '\\0' a", "", 10s);
  ASSERT_EQ(r.stdout_text.size(), 32768u);
  EXPECT_EQ(r.stdout_text,
            std::string(24576, 'a') + std::string(kTruncationNotice) + std::string(8164, 'a'));
}

TEST_F(RunTest, HugeOutputKeepsItsEndWithBoundedMemory) {
  Result r =
      runner_.Run(base::Context::Background(),
                  "printf START; head -c 20000000 /dev/zero | tr '\\0' b; printf END", "", 30s);
  ASSERT_EQ(r.stdout_text.size(), 32768u);
  EXPECT_EQ(r.stdout_text.substr(0, 5), "START");
  EXPECT_EQ(r.stdout_text.substr(r.stdout_text.size() - 3), "END");
}

TEST_F(RunTest, CutOfRealMultiByteOutputMatchesTheRule) {
  // 20,001 two-byte characters after one ASCII byte: both cuts land mid-character.
  Result r =
      runner_.Run(base::Context::Background(), "printf x; printf 'é%.0s' {1..20001}", "", 10s);
  std::string full = "x";
  for (int i = 0; i < 20001; ++i) full += "é";
  EXPECT_EQ(r.stdout_text, TruncateOutput(full));
  EXPECT_LT(r.stdout_text.size(), 32768u);
}

TEST_F(RunTest, SecretsAreNotInheritedOtherVariablesAre) {
  ::setenv("ANTHROPIC_API_KEY", "sk-ant-secret", 1);
  ::setenv("ZENDRO_AGENT_SECRET_KEY", "memory-secret", 1);
  ::setenv("ZK_SHELL_PLAIN", "plain", 1);
  Result r = runner_.Run(base::Context::Background(),
                         "echo \"${ANTHROPIC_API_KEY-none} ${ZENDRO_AGENT_SECRET_KEY-none} "
                         "$ZK_SHELL_PLAIN\"",
                         "", 10s);
  ::unsetenv("ANTHROPIC_API_KEY");
  ::unsetenv("ZENDRO_AGENT_SECRET_KEY");
  ::unsetenv("ZK_SHELL_PLAIN");
  EXPECT_EQ(r.stdout_text, "none none plain\n");
}

TEST_F(RunTest, BackgroundProcessHoldingOutputIsReported) {
  fs::path pid_file = dir_.path() / "pid";
  Result r = runner_.Run(base::Context::Background(),
                         "sleep 30 & echo $! > '" + pid_file.string() + "'; echo started", "", 10s);
  EXPECT_EQ(r.stdout_text, "started\n");
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_FALSE(r.timed_out);
  EXPECT_NE(r.stderr_text.find("output still held open"), std::string::npos) << r.stderr_text;
  std::ifstream in(pid_file);
  for (pid_t p; in >> p;) ::kill(p, SIGKILL);
}

TEST(BoundTimeoutTest, Bounds) {
  EXPECT_EQ(BoundTimeout(0ms), 120s);
  EXPECT_EQ(BoundTimeout(-5s), 120s);
  EXPECT_EQ(BoundTimeout(900s), 600s);
  EXPECT_EQ(BoundTimeout(600s), 600s);
  EXPECT_EQ(BoundTimeout(1500ms), 1500ms);
}

TEST(ResultJsonTest, KeysInOrder) {
  Result r{.command = "ls",
           .stdout_text = "a\n",
           .stderr_text = "",
           .exit_code = 2,
           .duration_ms = 12,
           .timed_out = false};
  base::json::Value v = ToJson(r);
  ASSERT_TRUE(v.is_object());
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.AsObject()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"command", "stdout", "stderr", "exit_code",
                                            "duration_ms", "timed_out"}));
  EXPECT_EQ(v.Find("exit_code")->GetInt64(), 2);
  EXPECT_EQ(v.Find("duration_ms")->GetInt64(), 12);
  EXPECT_EQ(v.Find("timed_out")->GetBool(), false);
  EXPECT_EQ(v.Find("stdout")->GetString(), "a\n");
  EXPECT_EQ(base::json::Write(v),
            R"({"command":"ls","stdout":"a\n","stderr":"","exit_code":2,"duration_ms":12,)"
            R"("timed_out":false})");
}

}  // namespace
}  // namespace engine::shell
