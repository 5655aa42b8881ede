#include "base/process/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"

namespace base::process {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

Options Bash(std::string script) {
  Options o;
  o.program = "/bin/bash";
  o.args = {"-c", std::move(script)};
  o.wait_delay = 200ms;
  return o;
}

// True once the process is gone or only a zombie waiting for its new parent.
bool ProcessGone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t paren = line.rfind(')');
  return paren == std::string::npos || (paren + 2 < line.size() && line[paren + 2] == 'Z');
}

bool EventuallyGone(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (ProcessGone(pid)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

class ProcessTest : public ::testing::Test {
 protected:
  std::vector<pid_t> ReadPids(const fs::path& file) {
    std::vector<pid_t> pids;
    std::ifstream in(file);
    for (pid_t p; in >> p;) pids.push_back(p);
    return pids;
  }

  base::testing::ScopedTempDir dir_{"zk_process"};
};

TEST_F(ProcessTest, ExitCodeAndSeparateStreams) {
  auto r = process::Run(Context::Background(), Bash("echo out; echo err >&2; exit 3"));
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->stdout_buffer.Text(), "out\n");
  EXPECT_EQ(r->stderr_buffer.Text(), "err\n");
  EXPECT_FALSE(r->context_error);
  EXPECT_FALSE(r->io_incomplete);
  EXPECT_FALSE(r->Success());
}

TEST_F(ProcessTest, MergedOutputKeepsWriteOrder) {
  Options o = Bash("echo one; echo two >&2; echo three");
  o.merge_output = true;
  auto r = process::Run(Context::Background(), o);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->stdout_buffer.Text(), "one\ntwo\nthree\n");
  EXPECT_EQ(r->stderr_buffer.Text(), "");
  EXPECT_TRUE(r->Success());
}

TEST_F(ProcessTest, StreamedOutputGoesToTheCallbackAndCanStopTheProgram) {
  // Everything arrives through the callback, in order, and nothing is kept.
  std::string seen;
  Options all = Bash("for i in 1 2 3; do echo line$i; done; echo err >&2");
  all.on_stdout = [&](std::string_view chunk) { seen.append(chunk); };
  auto r = process::Run(Context::Background(), all);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(seen, "line1\nline2\nline3\n");
  EXPECT_EQ(r->stdout_buffer.Text(), "");
  EXPECT_EQ(r->stderr_buffer.Text(), "err\n");

  // A reader that has seen enough cancels its context: the endless writer
  // and its group are killed and Run returns.
  auto [ctx, cancel] = Context::Background().WithCancel();
  size_t bytes = 0;
  Options endless = Bash("yes streamed");
  endless.on_stdout = [&, cancel = cancel](std::string_view chunk) {
    bytes += chunk.size();
    if (bytes > 4096) cancel();
  };
  auto start = std::chrono::steady_clock::now();
  r = process::Run(ctx, endless);
  ASSERT_THAT(r, IsOk());
  EXPECT_TRUE(r->context_error.has_value());
  EXPECT_GT(bytes, 4096u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(ProcessTest, StandardInputIsEmpty) {
  auto r = process::Run(Context::Background(), Bash("cat; echo done"));
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->stdout_buffer.Text(), "done\n");
}

TEST_F(ProcessTest, FolderAndEnvironment) {
  Options o = Bash("pwd; echo \"$ZK_VISIBLE|${OPENAI_API_KEY-unset}\"");
  o.dir = dir_.path().string();
  ::setenv("OPENAI_API_KEY", "sk-test", 1);
  ::setenv("ZK_VISIBLE", "yes", 1);
  auto r = process::Run(Context::Background(), o);
  ::unsetenv("OPENAI_API_KEY");
  ::unsetenv("ZK_VISIBLE");
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->stdout_buffer.Text(), dir_.path().string() + "\nyes|unset\n");

  Options explicit_env = Bash("echo \"$ONLY\"");
  explicit_env.env = Environment({"ONLY=this"});
  r = process::Run(Context::Background(), explicit_env);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->stdout_buffer.Text(), "this\n");
}

TEST_F(ProcessTest, StartFailuresAreErrors) {
  Options missing;
  missing.program = "/nonexistent/zk-program";
  auto r = process::Run(Context::Background(), missing);
  ASSERT_THAT(r, Not(IsOk()));
  EXPECT_EQ(r.error().message(), "fork/exec /nonexistent/zk-program: no such file or directory");

  Options not_on_path;
  not_on_path.program = "zk-no-such-program";
  r = process::Run(Context::Background(), not_on_path);
  ASSERT_THAT(r, Not(IsOk()));
  EXPECT_EQ(r.error().message(),
            "exec: \"zk-no-such-program\": executable file not found in $PATH");

  Options bad_dir = Bash("true");
  bad_dir.dir = (dir_.path() / "none").string();
  r = process::Run(Context::Background(), bad_dir);
  ASSERT_THAT(r, Not(IsOk()));
  EXPECT_EQ(r.error().message(), "chdir " + bad_dir.dir + ": no such file or directory");

  auto [ctx, cancel] = Context::Background().WithCancel();
  cancel();
  r = process::Run(ctx, Bash("true"));
  ASSERT_THAT(r, Not(IsOk()));
  EXPECT_TRUE(r.error().IsCanceled());
}

TEST_F(ProcessTest, ProgramIsFoundOnTheChildsSearchPath) {
  Options o;
  o.program = "bash";
  o.args = {"-c", "echo found"};
  o.env = Environment({"PATH=/usr/bin:/bin"});
  auto r = process::Run(Context::Background(), o);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->stdout_buffer.Text(), "found\n");
}

TEST_F(ProcessTest, TimeoutKillsChildAndGrandchild) {
  fs::path pids = dir_.path() / "pids";
  Options o = Bash("sleep 30 & echo $! > '" + pids.string() +
                   "'; bash -c 'echo $$ >> \"$0\"; sleep 30' '" + pids.string() + "'; sleep 30");
  // Long enough for a loaded machine to start both sleepers before the kill.
  auto [ctx, cancel] = Context::Background().WithTimeout(2s);
  auto started = std::chrono::steady_clock::now();
  auto r = process::Run(ctx, o);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_THAT(r, IsOk());
  ASSERT_TRUE(r->context_error.has_value());
  EXPECT_TRUE(r->context_error->Is(ErrorKind::kDeadlineExceeded));
  EXPECT_EQ(r->exit_code, -1);
  EXPECT_EQ(r->term_signal, SIGKILL);
  EXPECT_LT(took, 10s);
  std::vector<pid_t> left = ReadPids(pids);
  ASSERT_EQ(left.size(), 2u) << "the script did not start both sleepers";
  for (pid_t p : left) EXPECT_TRUE(EventuallyGone(p)) << "process " << p << " survived";
}

TEST_F(ProcessTest, CancellationFromAnotherThread) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  // Cancel once the child has written its line (a loaded machine may take a while).
  fs::path marker = dir_.path() / "printed";
  std::thread canceller([cancel = cancel, marker] {
    for (int i = 0; i < 1000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
    cancel();
  });
  auto r = process::Run(ctx, Bash("echo before; touch '" + marker.string() + "'; sleep 30"));
  canceller.join();
  ASSERT_THAT(r, IsOk());
  ASSERT_TRUE(r->context_error.has_value());
  EXPECT_TRUE(r->context_error->Is(ErrorKind::kCanceled));
  EXPECT_EQ(r->stdout_buffer.Text(), "before\n");
  EXPECT_LT(r->elapsed, 5s);
}

TEST_F(ProcessTest, BackgroundHolderOfThePipeIsWaitedForOnlyTheDelay) {
  fs::path pid_file = dir_.path() / "pid";
  Options o = Bash("sleep 30 & echo $! > '" + pid_file.string() + "'; echo started");
  o.wait_delay = 100ms;
  auto r = process::Run(Context::Background(), o);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_TRUE(r->io_incomplete);
  EXPECT_FALSE(r->Success());
  EXPECT_EQ(r->stdout_buffer.Text(), "started\n");
  EXPECT_LT(r->elapsed, 3s);
  // A background process that outlives a normal exit is the command's choice.
  for (pid_t p : ReadPids(pid_file)) ::kill(p, SIGKILL);
}

TEST_F(ProcessTest, HugeOutputStaysBounded) {
  Options o = Bash("head -c 50000000 /dev/zero | tr '\\0' x; printf END");
  o.output_limit = {.head = 1000, .tail = 1000};
  auto r = process::Run(Context::Background(), o);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->stdout_buffer.total_bytes(), 50000003u);
  std::string text = r->stdout_buffer.Text();
  EXPECT_EQ(text.size(), 2000u);
  EXPECT_EQ(text.substr(text.size() - 3), "END");
}

TEST_F(ProcessTest, KilledBySignalHasNoExitCode) {
  auto r = process::Run(Context::Background(), Bash("kill -TERM $$"));
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->exit_code, -1);
  EXPECT_EQ(r->term_signal, SIGTERM);
}

TEST_F(ProcessTest, ManyRunsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      auto r = process::Run(Context::Background(), Bash("echo " + std::to_string(i)));
      if (r && r->stdout_buffer.Text() == std::to_string(i) + "\n") ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 8);
}

}  // namespace
}  // namespace base::process
