#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "clients/agent/desktop/internal/paths/paths.h"
#include "clients/agent/desktop/internal/paths/test_home.h"

namespace desktop::paths {
namespace {

using ::testing::HasSubstr;
using testing::TestHome;
using testing::WriteFile;
namespace stdfs = std::filesystem;

TEST(WorkingDirTest, ResolvesSettingsWithoutTouchingTheDisk) {
  TestHome home;
  Folders folders(home.env());
  const std::string h = home.home().string();
  struct Case {
    std::string setting;
    std::string want;
  } cases[] = {
      {"", h + "/.zendro-agent/workspace"},
      {" \t\n", h + "/.zendro-agent/workspace"},
      {"  ~  ", h},
      {"~/projects/x", h + "/projects/x"},
      {"~//projects/x/", h + "/projects/x"},
      {"~\\projects", h + "/projects"},
      {"~bob", h + "/bob"},  // never another user's home
      {"docs", h + "/docs"},
      {"docs/../notes/./a", h + "/notes/a"},
      {"/srv/work/../w", "/srv/w"},
      {"/", "/"},
      {"\xE3\x80\x80/opt/x\xC2\xA0", "/opt/x"},  // Unicode blanks trimmed too
  };
  for (const Case& c : cases) {
    base::Result<stdfs::path> dir = folders.WorkingDir(c.setting);
    ASSERT_TRUE(dir) << c.setting << ": " << dir.error().message();
    EXPECT_EQ(dir->string(), c.want) << "setting: \"" << c.setting << "\"";
  }
  EXPECT_FALSE(stdfs::exists(home.home() / "projects"));
  EXPECT_FALSE(stdfs::exists(home.home() / "docs"));
}

TEST(WorkingDirTest, MissingHomeFolderNamesTheSetting) {
  TestHome home;
  Environment env = home.env();
  env.home_dir = []() -> base::Result<stdfs::path> {
    return base::Fail("home directory not found: $HOME is not set");
  };
  Folders folders(env);
  base::Result<stdfs::path> tilde = folders.WorkingDir(" ~/x ");
  ASSERT_FALSE(tilde);
  EXPECT_EQ(tilde.error().message(), "expand \"~/x\": home directory not found: $HOME is not set");
  base::Result<stdfs::path> relative = folders.WorkingDir("docs");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().message(),
            "resolve \"docs\": home directory not found: $HOME is not set");
  EXPECT_EQ(folders.WorkingDir("/abs").value(), "/abs");
}

// Puts the process back where it was whatever a test does.
class ApplyWorkingDirTest : public ::testing::Test {
 protected:
  void SetUp() override { start_ = stdfs::current_path(); }
  void TearDown() override { stdfs::current_path(start_); }
  stdfs::path start_;
};

TEST_F(ApplyWorkingDirTest, CreatesAndEntersTheFolder) {
  TestHome home;
  Folders folders(home.env());
  base::Result<stdfs::path> dir = folders.ApplyWorkingDir("~/projects/new");
  ASSERT_TRUE(dir) << dir.error().message();
  EXPECT_EQ(*dir, home.home() / "projects" / "new");
  EXPECT_TRUE(stdfs::is_directory(*dir));
  EXPECT_EQ(stdfs::current_path(), stdfs::canonical(*dir));

  base::Result<stdfs::path> workspace = folders.ApplyWorkingDir("");
  ASSERT_TRUE(workspace);
  EXPECT_EQ(stdfs::current_path(), stdfs::canonical(home.data() / "workspace"));
}

TEST_F(ApplyWorkingDirTest, FailureLeavesTheCurrentDirectory) {
  TestHome home;
  WriteFile(home.home() / "blocked", "a file where a folder should go");
  Folders folders(home.env());
  base::Result<stdfs::path> dir = folders.ApplyWorkingDir("blocked/inner");
  ASSERT_FALSE(dir);
  EXPECT_THAT(dir.error().message(), HasSubstr("create working directory " +
                                               (home.home() / "blocked/inner").string() + ": "));
  EXPECT_EQ(stdfs::current_path(), start_);

  base::Result<stdfs::path> file = folders.ApplyWorkingDir("blocked");
  ASSERT_FALSE(file);
  EXPECT_THAT(file.error().message(), HasSubstr("create working directory "));
  EXPECT_EQ(stdfs::current_path(), start_);
}

}  // namespace
}  // namespace desktop::paths
