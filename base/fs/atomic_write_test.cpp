/*
 * Runs WriteFileAtomic on real files in a temporary folder and looks at what is left on disk:
 * contents, permission bits and the number of entries. The fixture supplies the folder and the
 * helpers for these checks. Failures are provoked by a missing folder, a folder in the target's
 * place and a wrong unique length, and must leave no temporary file behind. Some of these tests
 * also look inside the error for the failed step and errno value.
 */
#include "base/fs/atomic_write.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/testing/temp_dir.h"

namespace base::fs {
namespace {

namespace stdfs = std::filesystem;

class AtomicWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_dir_.path(); }

  static std::string Read(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static mode_t Mode(const stdfs::path& p) {
    struct stat st {};
    // lstat does not follow links, so a link left at the target would show its own mode, not that
    // of the file behind it.
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits.
    return st.st_mode & 07777;
  }
  // Entries of the folder, to prove no temporary file was left behind.
  size_t EntryCount() const {
    // Counts one level only: a subfolder is one entry, whatever it holds.
    return static_cast<size_t>(std::distance(stdfs::directory_iterator(dir_), {}));
  }

  // Removed after the members below it, which may hold its files open.
  base::testing::ScopedTempDir temp_dir_{"atomic-write"};

  stdfs::path dir_;
};

TEST_F(AtomicWriteTest, CreatesOwnerOnlyFileWithExactBytes) {
  stdfs::path target = dir_ / "config.json";
  // The explicit length keeps the NUL in the string: 12 bytes of JSON, the NUL, then the 4 of
  // "tail" make 17.
  std::string data("{\n  \"a\": 1\n}\0tail", 17);
  ASSERT_TRUE(WriteFileAtomic(target, data));
  EXPECT_EQ(Read(target), data);
  EXPECT_EQ(Mode(target), 0600u);
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(AtomicWriteTest, ReplacingAWorldReadableFileMakesItOwnerOnly) {
  stdfs::path target = dir_ / "config.json";
  // Longer than the new text, so that overwriting in place without truncating would leave old
  // bytes at the end.
  std::ofstream(target) << "old contents that are longer than the new ones";
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ASSERT_TRUE(WriteFileAtomic(target, "new"));
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(Mode(target), 0600u);
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(AtomicWriteTest, HonoursTheRequestedModeWhateverTheUmask) {
  stdfs::path target = dir_ / "shared.txt";
  // Under this umask an ordinary create with 0644 would end up as 0600. The umask belongs to the
  // whole process, so it is put back before the first assertion, which may leave the test early.
  mode_t old_mask = ::umask(077);
  Status written = WriteFileAtomic(target, "x", 0644);
  ::umask(old_mask);
  ASSERT_TRUE(written);
  EXPECT_EQ(Mode(target), 0644u);
}

TEST_F(AtomicWriteTest, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  stdfs::path outside = dir_ / "outside.txt";
  std::ofstream(outside) << "keep me";
  stdfs::path target = dir_ / "config.json";
  stdfs::create_symlink(outside, target);
  ASSERT_TRUE(WriteFileAtomic(target, "new"));
  EXPECT_FALSE(stdfs::is_symlink(target));
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(Read(outside), "keep me");
}

TEST_F(AtomicWriteTest, MissingFolderFailsWithNotFoundAndLeavesNothing) {
  stdfs::path target = dir_ / "missing" / "config.json";
  Status written = WriteFileAtomic(target, "x");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().Is(ErrorKind::kNotFound)) << written.error().message();
  // A failed create is worded with the path the caller gave, not with the temporary name.
  EXPECT_NE(written.error().message().find(target.string()), std::string::npos);
  // Zero also shows that the missing folder was not created on the way.
  EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(AtomicWriteTest, FailedRenameKeepsTheOldFileAndRemovesTheTemporaryOne) {
  // A folder in the target's place cannot be replaced by a file.
  stdfs::path target = dir_ / "config.json";
  stdfs::create_directory(target);
  std::ofstream(target / "inside") << "old";
  Status written = WriteFileAtomic(target, "new");
  ASSERT_FALSE(written);
  EXPECT_TRUE(stdfs::is_directory(target));
  EXPECT_EQ(Read(target / "inside"), "old");
  // The one entry is the folder at the target; a leftover temporary file beside it would make two.
  EXPECT_EQ(EntryCount(), 1u);
}

// Callers that word their own errors learn the failed step and errno value.
TEST_F(AtomicWriteTest, FailuresCarryTheStepAndTheErrnoValue) {
  struct Case {
    const char* name;
    stdfs::path target;
    AtomicWriteFailure::Step step;
    int code;
  };
  stdfs::create_directory(dir_ / "folder");
  // A missing folder stops the write at its first step, while a folder at the target lets each
  // step pass until the rename.
  const Case cases[] = {
      {"missing folder", dir_ / "missing" / "a.json", AtomicWriteFailure::Step::kCreate, ENOENT},
      {"folder in the way", dir_ / "folder", AtomicWriteFailure::Step::kRename, EISDIR},
  };
  for (const Case& c : cases) {
    Status written = WriteFileAtomic(c.target, "x");
    ASSERT_FALSE(written) << c.name;
    const AtomicWriteFailure* failure = written.error().Find<AtomicWriteFailure>();
    // Stops here when no detail is attached, since the checks below read through the pointer.
    ASSERT_NE(failure, nullptr) << c.name << ": " << written.error().message();
    EXPECT_EQ(failure->step, c.step) << c.name;
    EXPECT_EQ(failure->code, c.code) << c.name;
  }
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(AtomicWriteTest, TemporaryTakesTheGivenNameShape) {
  // The rename onto a folder fails and its error names the temporary file.
  stdfs::path target = dir_ / "settings.json";
  stdfs::create_directory(target);
  // Six generated characters go between prefix and suffix, as in settings.json.Ab12Cd.tmp.
  AtomicWriteOptions options{.temporary = TemporaryName{"settings.json.", ".tmp", 6}};
  Status written = WriteFileAtomic(target, "x", options);
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error().message(),
              ::testing::MatchesRegex(".*/settings\\.json\\.[A-Za-z0-9]{6}\\.tmp to .*"));
  EXPECT_EQ(EntryCount(), 1u);

  // mkostemps fills exactly six characters, so a length of 5 is refused before any file is created
  // and the entry count stays at 1.
  options.temporary->unique_length = 5;
  written = WriteFileAtomic(dir_ / "other.json", "x", options);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().Find<AtomicWriteFailure>() != nullptr);
  EXPECT_EQ(EntryCount(), 1u);
}

}  // namespace
}  // namespace base::fs
