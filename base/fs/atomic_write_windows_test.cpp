// Where Windows differs from POSIX for atomic writes: a target another handle
// holds open, names that differ only in letter case, long paths, and bytes
// (CRLF line ends) that must reach the disk unchanged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/fs/atomic_write.h"
#include "base/fs/temporaries.h"
#include "base/testing/owner_only.h"
#include "base/testing/temp_dir.h"

namespace base::fs {
namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;

class AtomicWriteWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_dir_.path(); }

  static std::string Read(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t EntryCount() const {
    return static_cast<size_t>(std::distance(stdfs::directory_iterator(dir_), {}));
  }
  // Opens the file as another program would, sharing reads and writes and,
  // when asked, deletion (and so renames over it).
  static HANDLE OpenShared(const stdfs::path& p, bool share_delete) {
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (share_delete ? FILE_SHARE_DELETE : 0);
    return ::CreateFileW(p.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  static std::string ReadHandle(HANDLE h) {
    char buf[256];
    DWORD n = 0;
    ::SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    if (!::ReadFile(h, buf, sizeof(buf), &n, nullptr)) return "<read failed>";
    return std::string(buf, n);
  }

  base::testing::ScopedTempDir temp_dir_{"atomic-write-windows"};
  stdfs::path dir_;
};

TEST_F(AtomicWriteWindowsTest, KeepsCrlfAndNulBytesExactly) {
  stdfs::path target = dir_ / "notes.md";
  const std::string data("line one\r\nline two\r\n\0end\n", 26);
  ASSERT_TRUE(WriteFileAtomic(target, data));
  EXPECT_EQ(Read(target), data);
  ASSERT_TRUE(WriteFileAtomic(target, "short\r\n"));
  EXPECT_EQ(Read(target), "short\r\n");
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(AtomicWriteWindowsTest, TargetHeldOpenByAnotherHandleKeepsOneWholeFile) {
  for (bool share_delete : {false, true}) {
    SCOPED_TRACE(share_delete ? "shared for deletion" : "not shared for deletion");
    stdfs::path target = dir_ / "settings.json";
    ASSERT_TRUE(WriteFileAtomic(target, "old"));
    HANDLE reader = OpenShared(target, share_delete);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    Status held = WriteFileAtomic(target, "new");
    // The reader keeps the file it opened, whatever happened to the name.
    EXPECT_EQ(ReadHandle(reader), "old");
    ::CloseHandle(reader);
    if (!share_delete) {
      // Without delete sharing no rename can replace the file.
      ASSERT_FALSE(held.has_value());
    }
    if (held.has_value()) {
      EXPECT_EQ(Read(target), "new");
    } else {
      const AtomicWriteFailure* failure = held.error().Find<AtomicWriteFailure>();
      ASSERT_NE(failure, nullptr);
      EXPECT_EQ(failure->step, AtomicWriteFailure::Step::kRename);
      EXPECT_THAT(held.error().message(), HasSubstr("settings.json"));
      EXPECT_EQ(Read(target), "old");
    }
    EXPECT_EQ(EntryCount(), 1u) << "the temporary file was left behind";
    // Once the other handle is gone the same write goes through.
    ASSERT_TRUE(WriteFileAtomic(target, "after"));
    EXPECT_EQ(Read(target), "after");
  }
}

// A reader that opens the file for a moment, as every load of the settings
// does, refuses the replace while it holds the file: the write waits for it
// to let go rather than fail.
TEST_F(AtomicWriteWindowsTest, AReaderLettingGoDuringTheWriteDoesNotFailIt) {
  stdfs::path target = dir_ / "config.json";
  ASSERT_TRUE(WriteFileAtomic(target, "old"));
  HANDLE reader = OpenShared(target, true);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const TemporaryName name = AtomicWriteTemporary(target);
  // Lets go once the write has its temporary, so while it moves it in place.
  std::thread closer([&] {
    for (int look = 0; look < 2'000 && !HasTemporaries(dir_, name); ++look) ::Sleep(1);
    ::Sleep(100);
    ::CloseHandle(reader);
  });
  Status written = WriteFileAtomic(target, "new");
  closer.join();
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(EntryCount(), 1u) << "a temporary file was left behind";
}

// A secret written owner-only stays the user's alone, whatever the folder
// lets others do, as mode 0600 does on POSIX; other modes take the folder's.
TEST_F(AtomicWriteWindowsTest, OwnerOnlyModeLetsTheUserAloneIn) {
  if (!base::testing::AccessListsAreKept()) GTEST_SKIP() << "Wine keeps no access lists";
  ASSERT_TRUE(WriteFileAtomic(dir_ / "config.json", "{\"secret_key\": \"k\"}"));
  EXPECT_TRUE(base::testing::IsOwnerOnlyFile(dir_ / "config.json"));
  // Rewriting keeps it so.
  ASSERT_TRUE(WriteFileAtomic(dir_ / "config.json", "{}"));
  EXPECT_TRUE(base::testing::IsOwnerOnlyFile(dir_ / "config.json"));

  ASSERT_TRUE(WriteFileAtomic(dir_ / "notes.md", "shared", 0644));
  EXPECT_FALSE(base::testing::IsOwnerOnlyFile(dir_ / "notes.md"));
}

TEST_F(AtomicWriteWindowsTest, NamesDifferingOnlyInCaseAreOneFile) {
  ASSERT_TRUE(WriteFileAtomic(dir_ / "Notes.md", "first"));
  ASSERT_TRUE(WriteFileAtomic(dir_ / "NOTES.MD", "second"));
  EXPECT_EQ(EntryCount(), 1u);
  EXPECT_EQ(Read(dir_ / "notes.md"), "second");
}

TEST_F(AtomicWriteWindowsTest, WritesBeyondTheOldPathLengthLimit) {
  // Past MAX_PATH (260), where Windows calls need the "\\?\" form.
  stdfs::path deep = dir_;
  while (deep.native().size() < 300) deep /= std::string(40, 'd');
  std::error_code code;
  stdfs::create_directories(stdfs::path(L"\\\\?\\" + deep.native()), code);
  ASSERT_FALSE(code) << code.message();
  stdfs::path target = deep / "file.txt";
  ASSERT_TRUE(WriteFileAtomic(target, "deep")) << target.string();
  EXPECT_EQ(Read(stdfs::path(L"\\\\?\\" + target.native())), "deep");
  ASSERT_TRUE(WriteFileAtomic(target, "deeper"));
  EXPECT_EQ(Read(stdfs::path(L"\\\\?\\" + target.native())), "deeper");
}

TEST_F(AtomicWriteWindowsTest, TemporariesOfACutShortWriteAreFoundAndRemoved) {
  stdfs::path target = dir_ / "keys.json";
  const TemporaryName name = AtomicWriteTemporary(target);
  std::ofstream(dir_ / (name.prefix + "aB3dE9")) << "secret";
  std::ofstream(dir_ / (name.prefix + "short")) << "kept: not the shape";
  stdfs::create_directory(dir_ / (name.prefix + "Folder"));
  EXPECT_TRUE(HasTemporaries(dir_, name));
  ASSERT_TRUE(RemoveTemporaries(dir_, name));
  EXPECT_FALSE(HasTemporaries(dir_, name));
  EXPECT_FALSE(stdfs::exists(dir_ / (name.prefix + "aB3dE9")));
  EXPECT_TRUE(stdfs::exists(dir_ / (name.prefix + "short")));
  EXPECT_TRUE(stdfs::is_directory(dir_ / (name.prefix + "Folder")));
  EXPECT_TRUE(RemoveTemporaries(dir_ / "missing", name));
}

}  // namespace
}  // namespace base::fs
