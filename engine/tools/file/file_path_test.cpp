#include "engine/tools/file/file_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/tools/file/file_tools_testing.h"
#include "engine/tools/file/read_file_tool.h"

namespace engine::tools {
namespace {

TEST(FilePathTest, BaseNameAndExtension) {
  struct Case {
    const char* path;
    const char* base;
    const char* ext;
  };
  const Case cases[] = {
      {"/a/b/photo.PNG", "photo.PNG", ".PNG"},
      {"notes.tar.gz", "notes.tar.gz", ".gz"},
      {"/a.dir/README", "README", ""},
      {"/a/.hidden", ".hidden", ".hidden"},
      {"dir/", "dir", ""},
      {"/", "/", ""},
      {"", ".", ""},
      {"trailing.", "trailing.", "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
    EXPECT_EQ(Extension(c.path), c.ext) << c.path;
  }
}

TEST(FilePathTest, AbsPathJoinsTheWorkingDirectoryAndCleans) {
  testing::TempDir dir;
  testing::ScopedChdir here(dir.path());
  EXPECT_EQ(*AbsPath("a/../b/./c.txt"), dir.path() + "/b/c.txt");
  EXPECT_EQ(*AbsPath(""), dir.path());
  EXPECT_EQ(*AbsPath("/x//y/"), "/x/y");
}

TEST(FilePathTest, UserHomeDirPrefersHome) {
  const char* saved = std::getenv("HOME");
  std::string old = saved == nullptr ? "" : saved;
  ::setenv("HOME", "/some/home", 1);
  EXPECT_EQ(*UserHomeDir(), "/some/home");
  // Without HOME the account entry answers; root's is never empty.
  ::unsetenv("HOME");
  auto fallback = UserHomeDir();
  EXPECT_TRUE(fallback.has_value());
  if (saved != nullptr) ::setenv("HOME", old.c_str(), 1);
}

TEST(ExpandPathTest, Table) {
  HomeDirFunc home = [] { return base::Result<std::string>("/home/u"); };
  HomeDirFunc no_home = [] {
    return base::Result<std::string>(std::unexpected(base::Error("$HOME is not defined")));
  };
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"~", "/home/u"},
      {"~/notes/a.md", "/home/u/notes/a.md"},
      {"~\\notes.md", "/home/u/notes.md"},
      {"~/", "/home/u"},
      {"~user/a", "~user/a"},
      {"a/~/b", "a/~/b"},
      {"/abs/x", "/abs/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandPath(c.path, home), c.want) << c.path;
  EXPECT_EQ(ExpandPath("~/a", no_home), "~/a");
}

TEST(FormatBytesTest, Table) {
  struct Case {
    uint64_t n;
    const char* want;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},
      {51200, "50.0 KB"},
      {60000, "58.6 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {3 * 1048576, "3.0 MB"},
      {11534336, "11.0 MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatBytes(c.n), c.want) << c.n;
}

}  // namespace
}  // namespace engine::tools
