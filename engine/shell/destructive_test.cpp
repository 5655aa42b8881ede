#include "engine/shell/destructive.h"

#include <gtest/gtest.h>

namespace engine::shell {
namespace {

TEST(IsDestructiveCommandTest, Table) {
  struct Case {
    const char* command;
    bool destructive;
  } cases[] = {
      {"git push --force origin feature/x", true},
      {"git push -f origin main", true},
      {"RMDIR /S build", true},
      {"echo platform check", true},  // "rm " inside a word counts
      {"rm -rf /tmp/x", true},
      {"del file.txt", true},
      {"git reset --hard HEAD~1", true},
      {"docker system prune -a", true},
      {"dd if=img of=x > /dev/sda", true},
      {"sudo mkfs.ext4 /dev/sdb1", true},
      {"git status", false},
      {"dir", false},
      {"ls -la", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDestructiveCommand(c.command), c.destructive) << c.command;
  }
}

TEST(IsDestructiveCommandTest, EveryPatternMatchesItself) {
  for (std::string_view p : kDestructivePatterns) {
    EXPECT_TRUE(IsDestructiveCommand(std::string("x ") + std::string(p) + " y")) << p;
  }
}

}  // namespace
}  // namespace engine::shell
