#include "base/fs/directories.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"

namespace base::fs {
namespace {

namespace stdfs = std::filesystem;
using ::base::testing::IsOk;
using ::testing::Not;

// A name of `length` characters, to build paths past the old Windows limit.
std::string LongName(char letter, size_t length) { return std::string(length, letter); }

TEST(CreateDirectoriesTest, MakesEveryMissingFolderOfTheWrittenForms) {
  struct Case {
    const char* name;
    std::string made;      // what is asked for, below the test's folder
    std::string expected;  // the folder that must exist afterwards
  };
  std::vector<Case> cases = {
      {"nested", "a/b/c", "a/b/c"},
      {"already there", "a/b", "a/b"},
      {"trailing separator", "t/u/", "t/u"},
      {"dot parts", "d/./e/../f", "d/f"},
      {"past 300 characters",
       LongName('x', 120) + "/" + LongName('y', 120) + "/" + LongName('z', 120),
       LongName('x', 120) + "/" + LongName('y', 120) + "/" + LongName('z', 120)},
#ifdef _WIN32
      {"backslashes", "w\\x\\y", "w/x/y"},
      {"mixed separators", "m/n\\o", "m/n/o"},
      // One folder on Windows: the second call finds "CASE" and makes "sub".
      {"case of an existing folder", "CASE/sub", "case/sub"},
#endif
  };
  base::testing::ScopedTempDir dir("fs-dirs-test");
#ifdef _WIN32
  ASSERT_THAT(CreateDirectories(dir.path() / "case"), IsOk());
#endif
  for (const Case& c : cases) {
    Status made = CreateDirectories(dir.path() / c.made);
    ASSERT_THAT(made, IsOk()) << c.name;
    EXPECT_TRUE(stdfs::is_directory(dir.path() / c.expected)) << c.name;
  }
}

TEST(CreateDirectoriesTest, TakesTheFormsOfAnAbsolutePath) {
  base::testing::ScopedTempDir dir("fs-dirs-test");
  // The temporary folder's own path: on Windows it starts with a drive
  // letter, written here with either separator.
  std::vector<stdfs::path> forms = {dir.path() / "plain"};
#ifdef _WIN32
  std::string generic = (dir.path() / "generic" / "one").generic_string();
  ASSERT_EQ(generic[1], ':') << generic;
  forms.emplace_back(generic);
  forms.push_back(stdfs::path(dir.path() / "preferred" / "two").make_preferred());
#endif
  for (const stdfs::path& form : forms) {
    ASSERT_THAT(CreateDirectories(form), IsOk()) << form.string();
    EXPECT_TRUE(stdfs::is_directory(form)) << form.string();
    // Asked again, the folder is there: still success.
    EXPECT_THAT(CreateDirectories(form), IsOk()) << form.string();
  }
}

TEST(CreateDirectoriesTest, AFileInTheWayIsNotADirectory) {
  base::testing::ScopedTempDir dir("fs-dirs-test");
  stdfs::path file = dir.Write("file", "x");
  for (const stdfs::path& asked : {file, file / "below", file / "below" / "deeper"}) {
    Status made = CreateDirectories(asked);
    ASSERT_THAT(made, Not(IsOk())) << asked.string();
    EXPECT_EQ(made.error().message(), "mkdir " + file.string() + ": not a directory");
  }
}

#ifndef _WIN32
TEST(CreateDirectoriesTest, NewFoldersGetTheModeLessTheUmask) {
  base::testing::ScopedTempDir dir("fs-dirs-test");
  stdfs::path deep = dir.path() / "a" / "b" / "c";
  mode_t old_mask = ::umask(022);
  Status made = CreateDirectories(deep, 0770);
  ::umask(old_mask);
  ASSERT_THAT(made, IsOk());
  EXPECT_EQ(stdfs::status(dir.path() / "a").permissions(), stdfs::perms(0750));
  EXPECT_EQ(stdfs::status(deep).permissions(), stdfs::perms(0750));
}
#endif

}  // namespace
}  // namespace base::fs
