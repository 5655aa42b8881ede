#include "engine/shell/shell.h"

#include <gtest/gtest.h>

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

TEST(ErrCommandRequiredTest, Text) {
  EXPECT_EQ(ErrCommandRequired().message(), "command is required");
}

}  // namespace
}  // namespace engine::shell
