/*
 * Runs the file calls against a real temporary folder and checks contents, error kinds and exact
 * messages. The fixture's Write goes through the whole sequence of open, write, flush and close,
 * and its Read turns the result back into one string to compare. The same expectations hold on
 * both platforms, apart from a rename over a file that is still open.
 */
#include "base/fs/written_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "base/fs/io.h"
#include "base/fs/utf8_path.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"

namespace base::fs {
namespace {

namespace stdfs = std::filesystem;
using ::base::testing::IsOk;

class WrittenFileTest : public ::testing::Test {
 protected:
  // Writes `text` through a descriptor opened as `how`.
  Status Write(const stdfs::path& path, CreateMode how, std::string_view text) {
    // Each step returns early with its error, so a file that cannot be opened is neither written
    // nor flushed.
    ASSIGN_OR_RETURN(ScopedFd fd, OpenForWriting(path, {.how = how}));
    RETURN_IF_ERROR(WriteAll(fd.get(), text));
    RETURN_IF_ERROR(SyncFile(fd.get(), path));
    return CloseWritten(std::move(fd), path);
  }
  // A failure comes back as its message in angle brackets, so a failed comparison shows the
  // reason.
  std::string Read(const stdfs::path& path) {
    Result<ScopedFd> fd = OpenForReading(path);
    if (!fd.has_value()) return "<" + fd.error().message() + ">";
    Result<std::string> text = ReadAll(fd->get());
    return text.has_value() ? *text : "<" + text.error().message() + ">";
  }
  testing::ScopedTempDir tmp_{"zk-written"};
};

TEST_F(WrittenFileTest, CreateModes) {
  // A name outside the ANSI code page, as a Windows user may have.
  const stdfs::path file = tmp_.path() / PathFromUtf8("Übung 学习.txt");
  ASSERT_THAT(Write(file, CreateMode::kNew, "one\r\n"), IsOk());
  // This fails at the open, before any byte is written, so the append below still finds "one\r\n"
  // in place.
  Status again = Write(file, CreateMode::kNew, "two");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind(), ErrorKind::kAlreadyExists);
  ASSERT_THAT(Write(file, CreateMode::kAppend, "two"), IsOk());
  EXPECT_EQ(Read(file), "one\r\ntwo");  // bytes as written, CRLF kept
  // The new text is shorter than the old on purpose: 5 bytes over 8. Without the truncation the
  // file would read "threetwo".
  ASSERT_THAT(Write(file, CreateMode::kTruncate, "three"), IsOk());
  EXPECT_EQ(Read(file), "three");
}

TEST_F(WrittenFileTest, RenameOverAFileHeldOpenForReading) {
  const stdfs::path from = tmp_.path() / "new";
  const stdfs::path to = tmp_.path() / "current";
  ASSERT_THAT(Write(from, CreateMode::kNew, "new"), IsOk());
  ASSERT_THAT(Write(to, CreateMode::kNew, "old"), IsOk());
  {
    // The reader lives until the end of this block, so the rename happens while `to` is open.
    Result<ScopedFd> reader = OpenForReading(to);
    ASSERT_TRUE(reader.has_value());
    Status st = Rename(from, to);
#ifdef _WIN32
    // Windows does not replace a file that is open: both stay as they were
    // until the reader lets go.
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(Read(to), "old");
    EXPECT_EQ(Read(from), "new");
#else
    ASSERT_THAT(st, IsOk());
#endif
  }
  // Where the first rename worked, `from` is gone and this is skipped. On Windows it is the second
  // try, now that the reader is closed.
  if (stdfs::exists(from)) {
    ASSERT_THAT(Rename(from, to), IsOk());
  }
  EXPECT_EQ(Read(to), "new");
  EXPECT_FALSE(stdfs::exists(from));

  Status missing = Rename(tmp_.path() / "nothing", to);
  ASSERT_FALSE(missing.has_value());
  // Both paths appear in the message: the source as part of the operation, the target as the path
  // that PathError adds.
  EXPECT_EQ(missing.error().message(), "rename " + Utf8FromPath(tmp_.path() / "nothing") + " " +
                                           Utf8FromPath(to) + ": no such file or directory");
}

TEST_F(WrittenFileTest, UniqueFoldersAndFiles) {
  std::set<stdfs::path> made;
  for (int i = 0; i < 5; ++i) {
    Result<stdfs::path> folder = CreateUniqueFolder(tmp_.path(), "run-");
    ASSERT_TRUE(folder.has_value()) << folder.error().message();
    EXPECT_TRUE(IsOwnFolder(*folder));
    EXPECT_TRUE(Utf8FromPath(folder->filename()).starts_with("run-"));
    // Four characters of "run-" and six generated ones make 10.
    EXPECT_EQ(folder->filename().string().size(), 10u);
    Result<stdfs::path> file = CreateUniqueFile(*folder, ".probe-");
    ASSERT_TRUE(file.has_value()) << file.error().message();
    EXPECT_TRUE(stdfs::is_regular_file(*file));
    EXPECT_FALSE(IsOwnFolder(*file));
    made.insert(*folder);
  }
  // A set drops duplicates, so five entries mean that all five names differed.
  EXPECT_EQ(made.size(), 5u);

  Result<stdfs::path> nowhere = CreateUniqueFolder(tmp_.path() / "missing", "run-");
  ASSERT_FALSE(nowhere.has_value());
  // The message shows the pattern and not a tried name, which keeps it the same on both platforms.
  EXPECT_EQ(nowhere.error().message(), "mkdtemp " +
                                           Utf8FromPath(tmp_.path() / "missing" / "run-XXXXXX") +
                                           ": no such file or directory");
}

}  // namespace
}  // namespace base::fs
