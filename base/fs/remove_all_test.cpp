#include "base/fs/remove_all.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/fs/atomic_write.h"
#include "base/fs/directories.h"
#include "base/fs/utf8_path.h"
#include "base/testing/folder_link.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "base/fs/system_path.h"
#endif

namespace base::fs {
namespace {

namespace stdfs = std::filesystem;
using ::base::testing::IsOk;
using ::base::testing::MakeFolderLink;
using ::testing::HasSubstr;
using ::testing::Not;

void MakeReadOnly(const stdfs::path& path) {
  std::error_code ignored;
  stdfs::permissions(
      path, stdfs::perms::owner_write | stdfs::perms::group_write | stdfs::perms::others_write,
      stdfs::perm_options::remove, ignored);
}

// A folder with what users' folders hold: nested folders, names outside
// ASCII, a path past Windows' old 260-character limit, read-only entries.
void FillTree(const stdfs::path& root) {
  const stdfs::path deep = root / "a" / std::string(120, 'b') / std::string(120, 'c');
  ASSERT_THAT(CreateDirectories(deep), IsOk());
  ASSERT_THAT(WriteFileAtomic(deep / PathFromUtf8("物理作业.txt"), "x"), IsOk());
  ASSERT_THAT(CreateDirectories(root / "empty"), IsOk());
  ASSERT_THAT(WriteFileAtomic(root / "read-only.txt", "x"), IsOk());
  MakeReadOnly(root / "read-only.txt");
  ASSERT_THAT(CreateDirectories(root / "locked" / "inner"), IsOk());
  ASSERT_THAT(WriteFileAtomic(root / "locked" / "inner" / "f", "x"), IsOk());
#ifdef _WIN32
  // Windows will not remove a read-only folder. Elsewhere a folder without
  // write permission keeps what it holds, as it does from rm -rf.
  MakeReadOnly(root / "locked");
#endif
}

TEST(RemoveAllTest, RemovesWhatIsThereAndCallsWhatIsGoneRemoved) {
  base::testing::ScopedTempDir dir("fs-remove-test");
  const stdfs::path tree = dir.path() / PathFromUtf8("学习 folder");
  FillTree(tree);
  const stdfs::path file = dir.Write("single.txt", "x");
  struct Case {
    const char* what;
    stdfs::path path;
  };
  for (const Case& c :
       {Case{"a whole tree", tree}, Case{"a file", file}, Case{"the same tree again", tree},
        Case{"a missing path", dir.path() / "none"},
        Case{"below a missing folder", dir.path() / "none" / "x"}}) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(RemoveAll(c.path), IsOk());
    EXPECT_FALSE(stdfs::exists(c.path));
  }
  EXPECT_TRUE(stdfs::is_empty(dir.path()));
}

// A link inside the tree goes; what it names stays, whatever it holds.
// Where a link to a folder cannot be removed (Wine), removing fails and
// still reaches nothing through the link.
TEST(RemoveAllTest, LinksAreRemovedNotFollowed) {
  base::testing::ScopedTempDir dir("fs-remove-test");
  const stdfs::path kept = dir.path() / "kept";
  dir.Write("kept/precious.txt", "x");
  const stdfs::path tree = dir.path() / "tree";
  ASSERT_THAT(CreateDirectories(tree), IsOk());
  if (!MakeFolderLink(kept, tree / "link")) GTEST_SKIP() << "no links here";
  const bool removable = base::testing::FolderLinksCanBeRemoved();

  Status removed = RemoveAll(tree);
  EXPECT_TRUE(stdfs::exists(kept / "precious.txt"));
  if (removable) {
    EXPECT_THAT(removed, IsOk());
    EXPECT_FALSE(stdfs::exists(tree));
  } else {
    EXPECT_THAT(removed, Not(IsOk()));
  }

  // A link given itself is removed as the link.
  ASSERT_TRUE(MakeFolderLink(kept, dir.path() / "link"));
  removed = RemoveAll(dir.path() / "link");
  EXPECT_TRUE(stdfs::exists(kept / "precious.txt"));
  if (removable) {
    EXPECT_THAT(removed, IsOk());
    EXPECT_FALSE(stdfs::is_symlink(stdfs::symlink_status(dir.path() / "link")));
  }
}

#ifdef _WIN32
// A file another program holds open without delete sharing stays; the rest
// goes, and the error names that file.
TEST(RemoveAllTest, AnEntryThatCannotGoIsNamedAndTheRestStillGoes) {
  base::testing::ScopedTempDir dir("fs-remove-test");
  const stdfs::path tree = dir.path() / "tree";
  dir.Write("tree/held.txt", "x");
  dir.Write("tree/sub/free.txt", "x");
  HANDLE held = ::CreateFileW(SystemPath(tree / "held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  Status removed = RemoveAll(tree);
  ::CloseHandle(held);
  ASSERT_THAT(removed, Not(IsOk()));
  EXPECT_THAT(removed.error().message(), HasSubstr("remove " + (tree / "held.txt").string()));
  EXPECT_FALSE(stdfs::exists(tree / "sub"));
  EXPECT_THAT(RemoveAll(tree), IsOk());
  EXPECT_FALSE(stdfs::exists(tree));
}
#endif

}  // namespace
}  // namespace base::fs
