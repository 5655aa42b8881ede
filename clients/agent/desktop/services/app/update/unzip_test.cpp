#include "clients/agent/desktop/services/app/update/unzip.h"

#include <gtest/gtest.h>

#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/services/app/update/test_support.h"

namespace desktop::update {
namespace {

namespace stdfs = std::filesystem;
using testing::ReadFile;
using testing::WriteZip;

class UnzipTest : public ::testing::Test {
 protected:
  stdfs::path Zip(const std::string& name, const std::vector<testing::ZipEntry>& entries) {
    stdfs::path zip = tmp_.path() / base::fs::PathFromUtf8(name);
    WriteZip(zip, entries);
    return zip;
  }
  stdfs::path out() const { return tmp_.path() / "out"; }
  testing::TempDir tmp_;
};

TEST_F(UnzipTest, EntriesStayInsideTheFolder) {
  // Every name that would land outside the folder, with either separator:
  // Windows reads "\" as one, and archives made there use it.
  for (const char* name : {"a/../../x", "../x", "/abs", "..\\x", "a\\..\\..\\x", "\\abs",
                           "//server/share/x", "\\\\server\\share\\x", "C:/x", "C:x", "c:\\x"}) {
    SCOPED_TRACE(name);
    stdfs::path zip = Zip("sneaky.zip", {{"a/ok", "ok"}, {name, "escaped"}});
    ASSERT_TRUE(base::fs::RemoveAll(out()).has_value());
    base::Status st = Unzip(zip, out());
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), std::string("unsafe path in zip: ") + name);
    EXPECT_FALSE(stdfs::exists(tmp_.path() / "x"));
    EXPECT_FALSE(stdfs::exists(tmp_.path().root_path() / "abs"));
  }
}

TEST_F(UnzipTest, NamesCleanedAndModesKept) {
  stdfs::path zip = Zip("dots.zip", {{"./a/./b/../c", "data of c", 0100600},
                                     {"d/", "", 040755},
                                     {"win\\sub\\file.txt", "line\r\n", 0},
                                     {"plain", "data of plain", 0},
                                     {"bin/tool", "tool", 0107777}});
  ASSERT_TRUE(Unzip(zip, out()).has_value());
  EXPECT_EQ(ReadFile(out() / "a" / "c"), "data of c");
  EXPECT_TRUE(stdfs::is_directory(out() / "d"));
  // "\" separates on every system; the bytes stay as they were (CRLF kept).
  EXPECT_EQ(ReadFile(out() / "win" / "sub" / "file.txt"), "line\r\n");
#ifndef _WIN32
  EXPECT_EQ(desktop::paths::testing::ModeOf(out() / "a" / "c"), 0600u);
  // Written on a system without permission bits: an ordinary file.
  EXPECT_EQ(desktop::paths::testing::ModeOf(out() / "plain"), 0644u);
  // setuid, setgid and sticky bits are dropped.
  EXPECT_EQ(desktop::paths::testing::ModeOf(out() / "bin" / "tool"), 0777u);
#endif
}

TEST_F(UnzipTest, EntryCountIsBounded) {
  std::vector<testing::ZipEntry> entries;
  for (int k = 0; k < 5; ++k) entries.push_back({"f" + std::to_string(k), "x"});
  stdfs::path zip = Zip("many.zip", entries);
  base::Status st = Unzip(zip, out(), UnzipLimits{.max_entries = 4});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "zip has too many entries (5)");
  EXPECT_TRUE(Unzip(zip, out(), UnzipLimits{.max_entries = 5}).has_value());
}

TEST_F(UnzipTest, LongAndNonAsciiFolders) {
  // Past Windows' old MAX_PATH, in a folder whose name is not ASCII.
  stdfs::path folder = tmp_.path() / base::fs::PathFromUtf8("Übung 学习");
  for (int i = 0; i < 6; ++i)
    folder /= base::fs::PathFromUtf8(std::string(48, static_cast<char>('a' + i)));
  stdfs::path zip = Zip("long.zip", {{"app/" + std::string(40, 'n') + ".txt", "deep"}});
  ASSERT_TRUE(Unzip(zip, folder).has_value());
  const std::string file = base::fs::Utf8FromPath(folder) + "/app/" + std::string(40, 'n') + ".txt";
  EXPECT_GT(file.size(), 300u);
  EXPECT_EQ(ReadFile(base::fs::SystemPathFromUtf8(file)), "deep");
}

TEST_F(UnzipTest, NotAnArchive) {
  testing::WriteFile(tmp_.path() / "junk.zip", "PK\x03\x04 not really");
  base::Status st = Unzip(tmp_.path() / "junk.zip", out());
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().message().starts_with(
      "open " + base::fs::Utf8FromPath(tmp_.path() / "junk.zip") + ": "))
      << st.error().message();
}

}  // namespace
}  // namespace desktop::update
