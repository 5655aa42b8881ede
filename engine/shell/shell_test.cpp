#include "engine/shell/shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace engine::shell {
namespace {

TEST(ResolveTest, BashOnThisSystemAndTheSameRecordEveryTime) {
  std::vector<const Shell*> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &Resolve(); });
  for (auto& t : threads) t.join();
  for (const Shell* s : seen) EXPECT_EQ(s, seen[0]);
#ifdef _WIN32
  if (seen[0]->is_bash) GTEST_SKIP() << "Git Bash is installed here";
  EXPECT_EQ(seen[0]->path, "cmd");
  EXPECT_EQ(seen[0]->args, (std::vector<std::string>{"/S", "/C"}));
  EXPECT_EQ(seen[0]->Name(), "cmd");
  return;
#endif
  EXPECT_EQ(seen[0]->path, "/bin/bash");
  EXPECT_EQ(seen[0]->args, std::vector<std::string>{"-c"});
  EXPECT_TRUE(seen[0]->is_bash);
  EXPECT_EQ(seen[0]->Name(), "bash");
}

TEST(HideConsoleTest, MarksTheProcess) {
  base::process::Options o;
  HideConsole(o);
  EXPECT_TRUE(o.hide_window);
}

// chcp comes from the system folder, whatever the working folder holds, and
// the command follows as it was written.
TEST(WithUtf8ConsoleTest, SwitchesFirstThenRunsTheLineAsWritten) {
  const std::string line = "\"a b\\x.cmd\" & echo %PATH% ^& 1>&2";
  EXPECT_EQ(WithUtf8Console(line, "C:\\Windows\\system32"),
            "\"C:\\Windows\\system32\\chcp.com\" 65001 >nul 2>&1& " + line);
  EXPECT_EQ(WithUtf8Console(line, "C:\\Windows\\system32\\"),
            "\"C:\\Windows\\system32\\chcp.com\" 65001 >nul 2>&1& " + line);
  EXPECT_EQ(WithUtf8Console(line, ""), line);
}

TEST(SystemFolderTest, OnlyOnWindows) {
#ifdef _WIN32
  EXPECT_TRUE(std::filesystem::exists(SystemFolder() + "\\chcp.com")) << SystemFolder();
#else
  EXPECT_EQ(SystemFolder(), "");
#endif
}

TEST(ErrCommandRequiredTest, Text) {
  EXPECT_EQ(ErrCommandRequired().message(), "command is required");
}

}  // namespace
}  // namespace engine::shell
