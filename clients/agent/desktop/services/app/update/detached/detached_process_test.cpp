#include "clients/agent/desktop/services/app/update/detached/detached_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "base/fs/utf8_path.h"
#include "base/process/process.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/tree_paths.h"

namespace desktop::update {
namespace {

using ::base::testing::IsOk;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Starts a detached copy of itself and exits (testdata/detach_probe.cpp).
std::string Probe() { return base::testing::BuildPath(ZK_DETACH_PROBE); }

// The helper is started by a program that then exits, as the update hands
// over: the helper keeps running, sees its starter end and gets its argument
// unchanged. The starter runs under base::process::Run, whose process group
// (a job on Windows) is where a launcher would hold it.
TEST(DetachedProcessTest, HelperOutlivesTheProgramThatStartedIt) {
  base::testing::ScopedTempDir dir("zk detached");
  const std::string arg = "C:\\a \"quoted\" path\\";
  base::process::Options parent;
  parent.program = Probe();
  parent.args = {"parent", dir.path().string(), arg};
  auto run = base::process::Run(base::Context::Background(), parent);
  ASSERT_THAT(run, IsOk());
  ASSERT_EQ(run->exit_code, 0) << run->stderr_buffer.Text();
  // The helper's output goes nowhere, so the starter's pipes close with it.
  EXPECT_FALSE(run->io_incomplete);

  // The wait is for the helper's text, not for the name it renames into
  // place: under Wine on a loaded machine, a read right after the name
  // appeared has come back empty.
  fs::path outlived = dir.path() / "outlived";
  std::string text;
  for (int i = 0; i < 3000 && text.empty(); ++i) {
    std::stringstream read;
    if (std::ifstream in(outlived); in) read << in.rdbuf();
    text = read.str();
    if (text.empty()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(text.empty()) << "the helper did not finish";
  EXPECT_EQ(text, "ended\n" + arg);
}

TEST(DetachedProcessTest, LaunchFailsWhenTheProgramExitsWithAnError) {
  base::Status s = LaunchPath(Probe(), 60s);
  ASSERT_THAT(s, Not(IsOk()));
  EXPECT_THAT(s.error().message(), HasSubstr("exited with status 3 right after it started"));

  EXPECT_THAT(
      StartDetached(base::fs::PathFromUtf8(Probe()).parent_path() / "zk-missing-program", {}),
      Not(IsOk()));
}

// The helper starts a previous version from the ".old" side it was moved
// to: a name without the ".exe" extension, with another program (a virus
// scanner) perhaps still reading the file. The probe's own exit status shows
// that it ran.
TEST(DetachedProcessTest, LaunchRunsAProgramNamedOldAlsoWhileAReaderHoldsIt) {
  base::testing::ScopedTempDir dir("zk detached");
  const fs::path old_side = dir.path() / base::fs::PathFromUtf8("Übung 学习.exe.old");
  fs::copy_file(base::fs::PathFromUtf8(Probe()), old_side);
#ifdef _WIN32
  const bool holds[] = {false, true};
#else
  const bool holds[] = {false};  // a reader never stands in a program's way here
#endif
  for (bool held : holds) {
    SCOPED_TRACE(held ? "held by a reader" : "not held");
#ifdef _WIN32
    // Shares reading alone, as a scanner does: renaming the file is refused.
    HANDLE reader = INVALID_HANDLE_VALUE;
    if (held) {
      reader = ::CreateFileW(old_side.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    }
#endif
    base::Status s = LaunchPath(old_side, 60s);
#ifdef _WIN32
    if (reader != INVALID_HANDLE_VALUE) ::CloseHandle(reader);
#endif
    ASSERT_THAT(s, Not(IsOk()));
    EXPECT_THAT(s.error().message(), HasSubstr("exited with status 3 right after it started"));
  }
}

TEST(DetachedProcessTest, WaitingForAProcess) {
  EXPECT_FALSE(WaitForProcessExit(CurrentProcessId(), 10ms));
  auto pid = StartDetached(Probe(), {});
  ASSERT_THAT(pid, IsOk());
  EXPECT_TRUE(WaitForProcessExit(*pid, 60s));
}

}  // namespace
}  // namespace desktop::update
