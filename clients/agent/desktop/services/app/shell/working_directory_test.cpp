#include "clients/agent/desktop/services/app/shell/working_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/fs/utf8_path.h"
#include "base/testing/temp_dir.h"
#include "base/text/quote.h"

namespace desktop::services::shell {
namespace {

namespace fs = std::filesystem;

// Folders that cannot be made because a regular file sits where a parent
// folder should be: this fails even for root, unlike permissions.
class WorkingDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(root.path() / "file") << "x";
    start = fs::current_path();
  }
  void TearDown() override { fs::current_path(start); }

  std::vector<std::string> Run(std::optional<std::string> setting, fs::path default_dir) {
    std::vector<std::string> lines;
    WorkingDirectorySteps steps{[&] { return setting; },
                                [&](std::string_view s) -> base::Result<fs::path> {
                                  fs::path dir =
                                      s.empty() ? default_dir : base::fs::PathFromUtf8(s);
                                  std::error_code ec;
                                  fs::create_directories(dir, ec);
                                  if (ec) return base::Fail(ec.message());
                                  fs::current_path(dir, ec);
                                  if (ec) return base::Fail(ec.message());
                                  return dir;
                                },
                                [&](std::string_view line) { lines.emplace_back(line); }};
    result = ApplyWorkingDirectory(steps);
    return lines;
  }

  base::testing::ScopedTempDir root{"wd-test"};
  fs::path start;
  std::optional<fs::path> result;
};

TEST_F(WorkingDirectoryTest, ConfiguredFolderIsEntered) {
  auto lines = Run((root.path() / "work").string(), root.path() / "default");
  EXPECT_EQ(fs::current_path(), root.path() / "work");
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{"working directory: " + (root.path() / "work").string() + "\n"}));
}

TEST_F(WorkingDirectoryTest, FailingFolderFallsBackToTheDefault) {
  std::string bad = (root.path() / "file" / "sub").string();
  auto lines = Run(bad, root.path() / "default");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("warning: working directory " + base::text::Quote(bad) + " failed (", 0),
            0u)
      << lines[0];
  EXPECT_NE(lines[0].find("), falling back to default\n"), std::string::npos);
  EXPECT_EQ(fs::current_path(), root.path() / "default");
}

TEST_F(WorkingDirectoryTest, BothFailingKeepsTheCurrentDirectory) {
  auto lines = Run((root.path() / "file" / "a").string(), root.path() / "file" / "b");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("warning: default workspace failed (", 0), 0u) << lines[1];
  EXPECT_EQ(fs::current_path(), start);
  EXPECT_FALSE(result.has_value());
}

TEST_F(WorkingDirectoryTest, UnreadableSettingsUseTheDefaultWithOneWarningAtMost) {
  auto lines = Run(std::nullopt, root.path() / "file" / "b");
  ASSERT_EQ(lines.size(), 1u) << "an empty wanted folder gets no first warning";
  EXPECT_EQ(lines[0].rfind("warning: default workspace failed (", 0), 0u);
}

}  // namespace
}  // namespace desktop::services::shell
