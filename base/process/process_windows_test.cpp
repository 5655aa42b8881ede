// Run on Windows, with a probe program of our own as the child (Wine runs
// these on Linux).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "base/fs/utf8_path.h"
#include "base/process/process.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/tree_paths.h"
#include "base/text/utf8.h"

namespace base::process {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

Options Probe(std::vector<std::string> args) {
  Options o;
  o.program = ::base::testing::BuildPath(ZK_PROCESS_PROBE);
  o.args = std::move(args);
  o.wait_delay = 500ms;
  return o;
}

// Waits for a state, at most `limit`.
template <typename F>
bool Eventually(F done, std::chrono::milliseconds limit = 30s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

DWORD ReadPid(const fs::path& file) {
  DWORD pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

bool Running(DWORD pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h == nullptr) return false;
  bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

class ProcessWindowsTest : public ::testing::Test {
 protected:
  base::testing::ScopedTempDir dir_{"zk_process"};
};

TEST_F(ProcessWindowsTest, ExitCodeAndSeparateOrMergedStreams) {
  auto r = process::Run(Context::Background(), Probe({"streams"}));
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->stdout_buffer.Text(), "out\n");
  EXPECT_EQ(r->stderr_buffer.Text(), "err\n");
  EXPECT_FALSE(r->io_incomplete);

  Options merged = Probe({"streams"});
  merged.merge_output = true;
  merged.hide_window = true;
  r = process::Run(Context::Background(), merged);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->stdout_buffer.Text(), "out\nerr\n");
  EXPECT_EQ(r->stderr_buffer.Text(), "");
}

TEST_F(ProcessWindowsTest, ArgumentsArriveAsGiven) {
  std::vector<std::string> args = {"args",           "two words", "say \"hi\"", "",
                                   "C:\\dir with\\", "a\\\"b",    "tab\tin"};
  auto r = process::Run(Context::Background(), Probe(args));
  ASSERT_THAT(r, IsOk());
  std::string want;
  for (size_t i = 1; i < args.size(); ++i) want += "[" + args[i] + "]\n";
  EXPECT_EQ(r->stdout_buffer.Text(), want);
}

TEST_F(ProcessWindowsTest, FolderAndEnvironmentWithoutSecrets) {
  SetEnv("OPENAI_API_KEY", "sk-test");
  SetEnv("ZK_VISIBLE", "yes");
  auto r = process::Run(Context::Background(), Probe({"env", "ZK_VISIBLE", "OPENAI_API_KEY"}));
  SetEnv("OPENAI_API_KEY", "");
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->stdout_buffer.Text(), "ZK_VISIBLE=yes\nOPENAI_API_KEY unset\n");

  Options in_dir = Probe({"cwd"});
  in_dir.dir = dir_.path().string();
  r = process::Run(Context::Background(), in_dir);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(
      base::fs::PathFromUtf8(r->stdout_buffer.Text().substr(0, r->stdout_buffer.Text().size() - 1)),
      dir_.path());
}

TEST_F(ProcessWindowsTest, StartFailuresAreErrors) {
  Options missing;
  missing.program = "zk-no-such-program";
  auto r = process::Run(Context::Background(), missing);
  ASSERT_THAT(r, Not(IsOk()));
  EXPECT_TRUE(r.error().Is(ErrorKind::kNotFound));

  Options bad_dir = Probe({"cwd"});
  bad_dir.dir = (dir_.path() / "none").string();
  r = process::Run(Context::Background(), bad_dir);
  ASSERT_THAT(r, Not(IsOk()));
  EXPECT_EQ(r.error().message().rfind("chdir " + bad_dir.dir, 0), 0u) << r.error().message();
}

// The tree: the probe, its child (which exits at once) and that child's own
// child, an orphan by then. Ending the job ends the probe and the orphan.
TEST_F(ProcessWindowsTest, CancellationKillsTheWholeTreeOrphansIncluded) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  fs::path leaf = dir_.path() / "leaf.pid";
  std::thread canceller([cancel = cancel, leaf] {
    Eventually([&] { return fs::exists(leaf); });
    cancel();
  });
  auto r = process::Run(ctx, Probe({"tree", dir_.path().string()}));
  canceller.join();
  ASSERT_THAT(r, IsOk());
  ASSERT_TRUE(r->context_error.has_value());
  EXPECT_TRUE(r->context_error->Is(ErrorKind::kCanceled));
  EXPECT_EQ(r->exit_code, -1);
  EXPECT_LT(r->elapsed, 30s);
  DWORD root = ReadPid(dir_.path() / "root.pid");
  DWORD orphan = ReadPid(leaf);
  ASSERT_NE(root, 0u);
  ASSERT_NE(orphan, 0u);
  EXPECT_TRUE(Eventually([&] { return !Running(root); })) << "probe " << root << " survived";
  EXPECT_TRUE(Eventually([&] { return !Running(orphan); })) << "orphan " << orphan << " survived";
}

TEST_F(ProcessWindowsTest, TimeoutEndsTheProgram) {
  auto [ctx, cancel] = Context::Background().WithTimeout(300ms);
  auto r = process::Run(ctx, Probe({"sleep"}));
  ASSERT_THAT(r, IsOk());
  ASSERT_TRUE(r->context_error.has_value());
  EXPECT_TRUE(r->context_error->Is(ErrorKind::kDeadlineExceeded));
  EXPECT_EQ(r->exit_code, -1);
  EXPECT_FALSE(r->Success());
}

TEST_F(ProcessWindowsTest, CommandInterpreterGetsItsLineAsWritten) {
  Options o;
  o.program = "cmd";
  o.args = {"/S", "/C", "echo \"a  b\"& exit /b 4"};
  o.verbatim_last_arg = true;
  auto r = process::Run(Context::Background(), o);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->exit_code, 4);
  EXPECT_EQ(r->stdout_buffer.Text(), "\"a  b\"\r\n");
}

// What the probe writes in GBK reads as a console in the OEM code page
// shows it; its UTF-8 line stays as it is; without console_text every byte
// stays as it came.
TEST_F(ProcessWindowsTest, ConsoleTextArrivesAsUtf8InWholeLines) {
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
  const std::string gbk = "\xD6\xD0\xCE\xC4";
  // The GBK bytes as a console shows them in the code pages Wine gives a
  // Chinese and an English system.
  const std::map<UINT, std::string> shown = {
      {936, utf8}, {437, "\xE2\x95\x93\xE2\x95\xA8\xE2\x95\xAC\xE2\x94\x80"},  // ╓╨╬─
  };
  for (bool console_text : {false, true}) {
    Options o = Probe({"console-text"});
    o.console_text = console_text;
    o.hide_window = true;
    std::vector<std::string> chunks;
    o.on_stdout = [&](std::string_view chunk) { chunks.emplace_back(chunk); };
    auto r = process::Run(Context::Background(), o);
    ASSERT_THAT(r, IsOk());
    std::string out;
    for (const std::string& chunk : chunks) out += chunk;
    const std::string err = r->stderr_buffer.Text();
    if (!console_text) {
      EXPECT_EQ(out, utf8 + "\n" + gbk + "\n");
      EXPECT_EQ(err, gbk + "\n");
      continue;
    }
    for (const std::string& chunk : chunks)
      EXPECT_EQ(chunk.back(), '\n') << "a chunk ends mid-line";
    EXPECT_EQ(out.substr(0, utf8.size() + 1), utf8 + "\n");
    EXPECT_TRUE(base::text::IsValidUtf8(out)) << out;
    EXPECT_TRUE(base::text::IsValidUtf8(err)) << err;
    if (auto it = shown.find(GetOEMCP()); it != shown.end()) {
      EXPECT_EQ(out, utf8 + "\n" + it->second + "\n");
      EXPECT_EQ(err, it->second + "\n");
    }
  }
}

}  // namespace
}  // namespace base::process
