#include "base/fs/directory_entries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/fs/atomic_write.h"
#include "base/fs/directories.h"
#include "base/fs/utf8_path.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"

namespace base::fs {
namespace {

namespace stdfs = std::filesystem;
using ::base::testing::IsOk;
using ::testing::Not;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

std::map<std::string, EntryType> EntriesOf(const stdfs::path& dir) {
  std::map<std::string, EntryType> entries;
  Status listed = ForEachEntry(dir, [&](const DirectoryEntry& entry) {
    entries.emplace(entry.name, entry.type);
    return true;
  });
  EXPECT_THAT(listed, IsOk());
  return entries;
}

TEST(ForEachEntryTest, NamesEveryEntryWithItsOwnType) {
  base::testing::ScopedTempDir dir("fs-entries-test");
  const stdfs::path long_folder =
      dir.path() / std::string(150, 'l') / std::string(150, 'm');  // past 300 characters
  for (const stdfs::path& folder : {dir.path() / "plain", long_folder}) {
    SCOPED_TRACE(folder.string().size());
    ASSERT_THAT(CreateDirectories(folder / "sub"), IsOk());
    ASSERT_THAT(WriteFileAtomic(folder / "file.txt", "x"), IsOk());
    ASSERT_THAT(WriteFileAtomic(folder / PathFromUtf8("\xc3\xa9t\xc3\xa9 \xe6\x97\xa5.md"), ""),
                IsOk());
    EXPECT_THAT(
        EntriesOf(folder),
        UnorderedElementsAre(Pair("sub", EntryType::kDirectory), Pair("file.txt", EntryType::kFile),
                             Pair("\xc3\xa9t\xc3\xa9 \xe6\x97\xa5.md", EntryType::kFile)));
  }
#ifndef _WIN32
  // A link is the link itself, whatever it names.
  stdfs::create_directory_symlink(dir.path() / "plain" / "sub", dir.path() / "link");
  EXPECT_EQ(EntriesOf(dir.path()).at("link"), EntryType::kLink);
#endif
}

TEST(ForEachEntryTest, StopsWhenTheVisitSaysSo) {
  base::testing::ScopedTempDir dir("fs-entries-test");
  for (const char* name : {"a", "b", "c"})
    ASSERT_THAT(WriteFileAtomic(dir.path() / name, ""), IsOk());
  int seen = 0;
  ASSERT_THAT(ForEachEntry(dir.path(), [&](const DirectoryEntry&) { return ++seen < 2; }), IsOk());
  EXPECT_EQ(seen, 2);
}

TEST(ForEachEntryTest, WhatIsNoFolderFailsToOpen) {
  base::testing::ScopedTempDir dir("fs-entries-test");
  const stdfs::path file = dir.Write("file", "x");
  struct Case {
    stdfs::path path;
    std::string cause;
  };
  for (const Case& c :
       {Case{dir.path() / "missing", "no such file or directory"}, Case{file, "not a directory"}}) {
    Status listed = ForEachEntry(c.path, [](const DirectoryEntry&) { return true; });
    ASSERT_THAT(listed, Not(IsOk())) << c.path.string();
    EXPECT_EQ(listed.error().message(), "open " + c.path.string() + ": " + c.cause);
  }
}

}  // namespace
}  // namespace base::fs
