#include "base/fs/open_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fs/atomic_write.h"
#include "base/fs/directories.h"
#include "base/fs/io.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"

namespace base::fs {
namespace {

namespace stdfs = std::filesystem;
using ::base::testing::IsOk;
using ::testing::Not;

std::string ReadThrough(const stdfs::path& path) {
  Result<ScopedFd> fd = OpenForReading(path);
  if (!fd.has_value()) return "<open failed: " + fd.error().message() + ">";
  Result<std::string> data = ReadAll(fd->get());
  if (!data.has_value()) return "<read failed: " + data.error().message() + ">";
  return *data;
}

stdfs::path FromUtf8(std::string_view text) {
  return stdfs::path(std::u8string(text.begin(), text.end()));
}

TEST(OpenForReadingTest, ReadsEveryByteOfFilesByAnyName) {
  struct Case {
    const char* name;
    std::string file;  // below the test's folder, UTF-8
    std::string data;
  };
  const std::string binary("line\r\nnext\n\0\x1a\xff end\r", 19);
  std::string long_name(150, 'p');
  long_name.append("/").append(150, 'q').append(".txt");
  const std::vector<Case> cases = {
      {"CRLF, NUL, Ctrl-Z and high bytes", "bytes.bin", binary},
      {"empty", "empty.txt", ""},
      {"non-ASCII name", "na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac.txt", "text"},
      {"past 300 characters", long_name, binary},
  };
  base::testing::ScopedTempDir dir("fs-open-test");
  for (const Case& c : cases) {
    const stdfs::path path = dir.path() / FromUtf8(c.file);
    ASSERT_THAT(CreateDirectories(path.parent_path()), IsOk()) << c.name;
    ASSERT_THAT(WriteFileAtomic(path, c.data), IsOk()) << c.name;
    EXPECT_EQ(ReadThrough(path), c.data) << c.name;
    Result<ScopedFd> fd = OpenForReading(path);
    ASSERT_THAT(fd, IsOk()) << c.name;
    EXPECT_EQ(TypeOfOpenFile(fd->get()), FileType::kRegular) << c.name;
    EXPECT_EQ(SizeOfOpenFile(fd->get()), c.data.size()) << c.name;
  }
}

TEST(OpenForReadingTest, AFolderOpensAsAFolder) {
  base::testing::ScopedTempDir dir("fs-open-test");
  Result<ScopedFd> fd = OpenForReading(dir.path());
  ASSERT_THAT(fd, IsOk());
  EXPECT_EQ(TypeOfOpenFile(fd->get()), FileType::kDirectory);
}

TEST(OpenForReadingTest, AMissingFileIsNotFound) {
  base::testing::ScopedTempDir dir("fs-open-test");
  const stdfs::path missing = dir.path() / "missing.txt";
  Result<ScopedFd> fd = OpenForReading(missing);
  ASSERT_THAT(fd, Not(IsOk()));
  EXPECT_EQ(fd.error().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(fd.error().message(), "open " + missing.string() + ": no such file or directory");
}

// A reader holding the file keeps the bytes it opened. Replacing the file
// under it works on POSIX and on Windows with POSIX rename semantics; older
// Windows (and Wine) refuse the rename, and then the write fails whole: the
// old file stays and no temporary is left.
TEST(OpenForReadingTest, AFileHeldOpenIsReplacedWholeOrNotAtAll) {
  base::testing::ScopedTempDir dir("fs-open-test");
  const stdfs::path path = dir.Write("held.txt", "old\r\n");
  Result<ScopedFd> held = OpenForReading(path);
  ASSERT_THAT(held, IsOk());
  Status replaced = WriteFileAtomic(path, "new\r\n");
  Result<std::string> old_bytes = ReadAll(held->get());
  ASSERT_THAT(old_bytes, IsOk());
  EXPECT_EQ(*old_bytes, "old\r\n");
#ifndef _WIN32
  ASSERT_THAT(replaced, IsOk());
#endif
  EXPECT_EQ(ReadThrough(path), replaced.has_value() ? "new\r\n" : "old\r\n");
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), {}), 1);
}

TEST(ScopedFdTest, MovesOwnership) {
  base::testing::ScopedTempDir dir("fs-open-test");
  Result<ScopedFd> fd = OpenForReading(dir.Write("f", "x"));
  ASSERT_THAT(fd, IsOk());
  const int raw = fd->get();
  ScopedFd moved = std::move(*fd);
  EXPECT_FALSE(fd->valid());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(moved.get(), raw);
  ScopedFd assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.get(), raw);
  Result<std::string> data = ReadAll(assigned.get());
  ASSERT_THAT(data, IsOk());
  EXPECT_EQ(*data, "x");
}

}  // namespace
}  // namespace base::fs
