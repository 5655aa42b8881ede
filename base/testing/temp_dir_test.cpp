#include "base/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace base::testing {
namespace {

namespace stdfs = std::filesystem;

TEST(ScopedTempDirTest, MakesAPrivateFolderAndRemovesItWithItsContents) {
  stdfs::path kept;
  {
    ScopedTempDir dir("temp-dir-test");
    kept = dir.path();
    EXPECT_TRUE(stdfs::is_directory(kept));
    EXPECT_EQ(kept, stdfs::canonical(kept));
    EXPECT_EQ(kept.filename().string().rfind("temp-dir-test-", 0), 0u);
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
    dir.Write("a/b/c.txt", "deep");
  }
  EXPECT_FALSE(stdfs::exists(kept));
}

TEST(ScopedTempDirTest, MakesTheFolderInTheGivenParent) {
  ScopedTempDir parent;
  stdfs::path kept;
  {
    ScopedTempDir dir(parent.path(), "inner");
    kept = dir.path();
    EXPECT_EQ(kept.parent_path(), parent.path());
    EXPECT_EQ(kept.filename().string().rfind("inner-", 0), 0u);
    EXPECT_TRUE(stdfs::is_directory(kept));
  }
  EXPECT_FALSE(stdfs::exists(kept));
  EXPECT_TRUE(stdfs::is_directory(parent.path()));
}

TEST(ScopedTempDirTest, WriteReplacesALinkInsteadOfWritingThroughIt) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#endif
  ScopedTempDir dir;
  stdfs::path outside = dir.Write("outside.txt", "keep me");
  stdfs::create_symlink(outside, dir.Path("link.txt"));
  dir.Write("link.txt", std::string("new\0bytes", 9));
  EXPECT_FALSE(stdfs::is_symlink(dir.Path("link.txt")));
  EXPECT_EQ(dir.Read("link.txt"), std::string("new\0bytes", 9));
  EXPECT_EQ(dir.Read("outside.txt"), "keep me");
  EXPECT_EQ(dir.Read("missing.txt"), "");
}

}  // namespace
}  // namespace base::testing
