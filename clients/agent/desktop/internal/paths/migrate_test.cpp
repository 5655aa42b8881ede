#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clients/agent/desktop/internal/paths/file_ops.h"
#include "clients/agent/desktop/internal/paths/test_home.h"

namespace desktop::paths::internal {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ModeOf;
using testing::ReadFile;
using testing::TempDir;
using testing::Tree;
using testing::WriteFile;
namespace stdfs = std::filesystem;

TEST(CleanTest, ResolvesDotsAndDropsTrailingSeparators) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},       {"/", "/"},    {"/a/b/", "/a/b"}, {"/a/./b/../c", "/a/c"},
      {"/../x", "/x"}, {"a/..", "."}, {"a//b", "a/b"},   {"/home/u///", "/home/u"},
  };
  for (const Case& c : cases) EXPECT_EQ(Clean(c.in).string(), c.want) << c.in;
}

TEST(IsUnderTest, OnlyStrictlyInsideTheHomeFolder) {
  struct Case {
    const char* path;
    const char* home;
    bool want;
  } cases[] = {
    {"/home/u/.config/zendro-agent", "/home/u", true},
    {"/home/u/", "/home/u", false},              // the home folder itself
    {"/home/u2/.config", "/home/u", false},      // a sibling sharing the prefix
    {"/home/u/../v/.config", "/home/u", false},  // cleaned before comparing
    {"/home/u/x", "/home/u/", true},
    {"/anything", "/", true},
    {"/mnt/d/AppData", "/home/u", false},
#if !defined(_WIN32) && !defined(__APPLE__)
    {"/HOME/U/x", "/home/u", false},  // case matters where the file system says so
#endif
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsUnder(c.path, c.home), c.want) << c.path << " in " << c.home;
}

class FileOpsTest : public ::testing::Test {
 protected:
  stdfs::path src() const { return dir_.path() / "src"; }
  stdfs::path dst() const { return dir_.path() / "dst"; }
  void SetUp() override {
    stdfs::create_directories(src());
    stdfs::create_directories(dst());
  }

  TempDir dir_;
  std::vector<std::string> warnings_;
  Warnings warner_{[this](std::string_view line) { warnings_.emplace_back(line); }};
};

TEST_F(FileOpsTest, CopiedFilesKeepTheirPermissionBits) {
  WriteFile(src() / "secret", "s", 0600);
  WriteFile(src() / "script", "#!", 0755);
  ASSERT_TRUE(CopyEntry(src() / "secret", dst() / "secret"));
  ASSERT_TRUE(CopyEntry(src() / "script", dst() / "script"));
  EXPECT_EQ(ModeOf(dst() / "secret"), 0600u);
  EXPECT_EQ(ModeOf(dst() / "script"), 0755u);
  EXPECT_EQ(ReadFile(dst() / "secret"), "s");
}

TEST_F(FileOpsTest, CopyIntoReadOnlyFolderTreeSucceedsAndKeepsItReadOnly) {
  WriteFile(src() / "tree" / "f", "f", 0444);
  ::chmod((src() / "tree").c_str(), 0555);
  ASSERT_TRUE(CopyEntry(src() / "tree", dst() / "tree"));
  EXPECT_EQ(ModeOf(dst() / "tree"), 0555u);
  EXPECT_EQ(ReadFile(dst() / "tree" / "f"), "f");
  ::chmod((src() / "tree").c_str(), 0755);
  ::chmod((dst() / "tree").c_str(), 0755);
}

TEST_F(FileOpsTest, PipeIsRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo((src() / "pipe").c_str(), 0600), 0);
  base::Status copied = CopyEntry(src() / "pipe", dst() / "pipe");
  ASSERT_FALSE(copied);
  EXPECT_THAT(copied.error().message(), HasSubstr("not a regular file, folder or symbolic link"));
  EXPECT_FALSE(Exists(dst() / "pipe"));
}

TEST_F(FileOpsTest, CopyNeverOverwrites) {
  WriteFile(src() / "f", "new");
  WriteFile(dst() / "f", "old");
  EXPECT_FALSE(CopyEntry(src() / "f", dst() / "f"));
  EXPECT_EQ(ReadFile(dst() / "f"), "old");
}

TEST_F(FileOpsTest, GroupMovesWholeOrNotAtAll) {
  WriteFile(src() / "history.db", "db");
  WriteFile(src() / "history.db-wal", "wal");
  WriteFile(dst() / "history.db-wal", "someone else's");
  std::vector<Move> moves = {{src() / "history.db", dst() / "history.db"},
                             {src() / "history.db-wal", dst() / "history.db-wal"}};
  base::Status moved = MoveTogether(moves, warner_);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().Is(base::ErrorKind::kAlreadyExists)) << moved.error().message();
  EXPECT_THAT(Tree(src()), ElementsAre("history.db", "history.db-wal"));
  EXPECT_THAT(Tree(dst()), ElementsAre("history.db-wal"));
  EXPECT_EQ(ReadFile(dst() / "history.db-wal"), "someone else's");

  stdfs::remove(dst() / "history.db-wal");
  ASSERT_TRUE(MoveTogether(moves, warner_));
  EXPECT_THAT(Tree(src()), IsEmpty());
  EXPECT_THAT(Tree(dst()), ElementsAre("history.db", "history.db-wal"));
  EXPECT_THAT(warnings_, IsEmpty());
}

TEST(WarningsTest, OncePerKeyAndPrefixed) {
  std::vector<std::string> lines;
  Warnings warnings([&](std::string_view line) { lines.emplace_back(line); });
  warnings.Once("k", "first\n");
  warnings.Once("k", "again\n");
  warnings.Once("other", "second\n");
  warnings.Print("plain\n");
  warnings.Print("plain\n");
  EXPECT_THAT(lines, ElementsAre("warning: first\n", "warning: second\n", "warning: plain\n",
                                 "warning: plain\n"));
}

}  // namespace
}  // namespace desktop::paths::internal
