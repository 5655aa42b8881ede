#include "clients/agent/desktop/services/app/update/unzip.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "clients/agent/desktop/services/app/update/test_support.h"

namespace desktop::update {
namespace {

namespace stdfs = std::filesystem;
using testing::ReadFile;

// Archives written by python3's zipfile, one interpreter run for all.
class UnzipTest : public ::testing::Test {
 protected:
  void MakeArchives(const std::string& script) {
    std::string cmd =
        "cd '" + tmp_.path().string() + "' && " + testing::Python() + " -c '" + script + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  testing::TempDir tmp_;
};

TEST_F(UnzipTest, EntriesStayInsideTheFolder) {
  MakeArchives(
      "import zipfile\n"
      "def make(name, entries):\n"
      "  z = zipfile.ZipFile(name, \"w\")\n"
      "  for n, mode in entries:\n"
      "    i = zipfile.ZipInfo(n)\n"
      "    i.external_attr = mode << 16 if mode else 0x20\n"
      "    if not mode: i.create_system = 0\n"
      "    z.writestr(i, \"data of \" + n)\n"
      "  z.close()\n"
      "make(\"sneaky.zip\", [(\"a/ok\", 0o100644), (\"a/../../x\", 0o100644)])\n"
      "make(\"dots.zip\", [(\"./a/./b/../c\", 0o100600), (\"d/\", 0o40755), (\"plain\", 0)])\n"
      "make(\"sticky.zip\", [(\"bin/tool\", 0o107777)])\n"
      "make(\"many.zip\", [(\"f%d\" % k, 0o100644) for k in range(5)])\n");
  stdfs::path out = tmp_.path() / "out";

  base::Status st = Unzip(tmp_.path() / "sneaky.zip", out);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "unsafe path in zip: a/../../x");
  EXPECT_FALSE(stdfs::exists(tmp_.path() / "x"));

  stdfs::remove_all(out);
  ASSERT_TRUE(Unzip(tmp_.path() / "dots.zip", out).has_value());
  EXPECT_EQ(ReadFile(out / "a" / "c"), "data of ./a/./b/../c");
  EXPECT_EQ(desktop::paths::testing::ModeOf(out / "a" / "c"), 0600u);
  EXPECT_TRUE(stdfs::is_directory(out / "d"));
  // Written on a system without permission bits: an ordinary file.
  EXPECT_EQ(desktop::paths::testing::ModeOf(out / "plain"), 0644u);

  stdfs::remove_all(out);
  ASSERT_TRUE(Unzip(tmp_.path() / "sticky.zip", out).has_value());
  EXPECT_EQ(desktop::paths::testing::ModeOf(out / "bin" / "tool"), 0777u);

  stdfs::remove_all(out);
  st = Unzip(tmp_.path() / "many.zip", out, UnzipLimits{.max_entries = 4});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "zip has too many entries (5)");
  EXPECT_TRUE(Unzip(tmp_.path() / "many.zip", out, UnzipLimits{.max_entries = 5}).has_value());
}

TEST_F(UnzipTest, NotAnArchive) {
  testing::WriteFile(tmp_.path() / "junk.zip", "PK\x03\x04 not really");
  base::Status st = Unzip(tmp_.path() / "junk.zip", tmp_.path() / "out");
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(
      st.error().message().starts_with("open " + (tmp_.path() / "junk.zip").string() + ": "))
      << st.error().message();
}

}  // namespace
}  // namespace desktop::update
