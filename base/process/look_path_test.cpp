#include "base/process/look_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace base::process {
namespace {

namespace fs = std::filesystem;

class LookPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("zk_lookpath_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "a");
    fs::create_directories(root_ / "b");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Make(const fs::path& rel, bool executable) {
    fs::path p = root_ / rel;
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), executable ? 0755 : 0644);
    return p;
  }

  fs::path root_;
};

TEST_F(LookPathTest, FirstExecutableInOrderWins) {
  Make("a/tool", false);  // not executable: skipped
  fs::path b = Make("b/tool", true);
  std::string path = (root_ / "a").string() + ":" + (root_ / "b").string();
  EXPECT_EQ(LookPath("tool", path), b.string());
  EXPECT_EQ(LookPath("missing", path), std::nullopt);
  EXPECT_EQ(LookPath("", path), std::nullopt);
}

TEST_F(LookPathTest, EmptyAndRelativeFoldersAreSkipped) {
  Make("a/tool", true);
  fs::path cwd = fs::current_path();
  fs::current_path(root_ / "a");
  EXPECT_EQ(LookPath("tool", "::."), std::nullopt);
  EXPECT_EQ(LookPath("tool", "a"), std::nullopt);
  fs::current_path(cwd);
}

TEST_F(LookPathTest, FoldersAreNotPrograms) {
  fs::create_directories(root_ / "a" / "sub");
  EXPECT_EQ(LookPath("sub", (root_ / "a").string()), std::nullopt);
}

TEST_F(LookPathTest, NameWithSeparatorIsCheckedAsItStands) {
  fs::path p = Make("a/tool", true);
  EXPECT_EQ(LookPath(p.string(), ""), p.string());
  EXPECT_EQ(LookPath((root_ / "a/none").string(), ""), std::nullopt);
}

}  // namespace
}  // namespace base::process
