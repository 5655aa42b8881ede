#include "base/process/entry_kind.h"

#include <gtest/gtest.h>

namespace base::process {
namespace {

// Attribute sets as Windows reports them for each kind of entry.
TEST(KindOfEntryTest, DecidesWithoutOpeningTheFile) {
  constexpr uint32_t kArchive = 0x20;
  constexpr uint32_t kReparseFile = kArchive | kFileAttributeReparsePoint;
  constexpr uint32_t kOffline = 0x1000;
  constexpr uint32_t kRecallOnDataAccess = 0x400000;
  struct Case {
    const char* what;
    uint32_t attributes;
    uint32_t tag;
    EntryKind want;
  } cases[] = {
      {"plain program", kArchive, 0, EntryKind::kFile},
      {"read-only program without archive bit", 0x1 | 0x80, 0, EntryKind::kFile},
      {"App Execution Alias", kReparseFile, kReparseTagAppExecLink, EntryKind::kFile},
      {"stale tag without the reparse attribute", kArchive, kReparseTagSymlink, EntryKind::kFile},
      {"symbolic link to a file", kReparseFile, kReparseTagSymlink, EntryKind::kLink},
      {"symbolic link to a folder", 0x10 | kFileAttributeReparsePoint, kReparseTagSymlink,
       EntryKind::kOther},
      {"junction", 0x10 | kFileAttributeReparsePoint, 0xA0000003, EntryKind::kOther},
      {"cloud placeholder", kReparseFile | kOffline | kRecallOnDataAccess, 0x9000001A,
       EntryKind::kFile},
      {"folder", 0x10, 0, EntryKind::kOther},
      {"missing", kInvalidFileAttributes, 0, EntryKind::kOther},
      {"missing, with a stale tag", kInvalidFileAttributes, kReparseTagAppExecLink,
       EntryKind::kOther},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOfEntry(c.attributes, c.tag), c.want) << c.what;
}

}  // namespace
}  // namespace base::process
