// What a Windows user's folders look like: drive letters and both
// separators in settings, names beyond ASCII, paths past the old 260-character
// limit, and names that differ only in case, which the file system takes as
// one name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs/system_path.h"
#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/internal/paths/paths.h"
#include "clients/agent/desktop/internal/paths/test_home.h"

namespace desktop::paths {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ReadFile;
using testing::TestHome;
using testing::WriteFile;
namespace stdfs = std::filesystem;

TEST(WindowsWorkingDirTest, ResolvesDriveLettersAndBothSeparators) {
  Environment env{
      .home_dir = []() -> base::Result<stdfs::path> { return stdfs::path(L"C:\\Users\\me"); }};
  Folders folders(env);
  struct Case {
    std::string setting;
    std::string want;
  } cases[] = {
      {"~\\notes", "C:\\Users\\me\\notes"},
      {"~/notes/./sub/", "C:\\Users\\me\\notes\\sub"},
      {"docs/a\\b", "C:\\Users\\me\\docs\\a\\b"},
      // A root without a drive is not absolute here either.
      {"\\docs", "C:\\Users\\me\\docs"},
      {"/docs", "C:\\Users\\me\\docs"},
      {"\xe7\x89\xa9\xe7\x90\x86", "C:\\Users\\me\\\xe7\x89\xa9\xe7\x90\x86"},
      {"D:\\work\\..\\w", "D:\\w"},
      {"D:/mixed\\sep/", "D:\\mixed\\sep"},
      {"C:\\", "C:\\"},
      {"E:\\\xc3\x9c"
       "bung\\\xe7\xac\x94\xe8\xae\xb0",
       "E:\\\xc3\x9c"
       "bung\\\xe7\xac\x94\xe8\xae\xb0"},
  };
  for (const Case& c : cases) {
    base::Result<stdfs::path> dir = folders.WorkingDir(c.setting);
    ASSERT_TRUE(dir) << c.setting << ": " << dir.error().message();
    EXPECT_EQ(base::fs::Utf8FromPath(*dir), c.want) << "setting: \"" << c.setting << "\"";
  }
}

// A profile folder named beyond ASCII, deep enough that the data folder's
// files pass 260 characters: the previous folder moves in whole, or entry by
// entry when the data folder is already there, names kept.
TEST(WindowsDataDirTest, MigratesIntoAnyHomeFolder) {
  for (bool data_there : {false, true}) {
    SCOPED_TRACE(data_there ? "data folder there" : "no data folder");
    TestHome base_home;
    std::string deep =
        "\xc3\x9c"
        "ber \xe7\x94\xa8\xe6\x88\xb7";
    for (int i = 0; i < 10; ++i) deep += "\\a-long-folder-name-" + std::to_string(i);
    const stdfs::path home = base_home.home() / base::fs::PathFromUtf8(deep);
    const stdfs::path config = home / "AppData" / "Roaming";
    const stdfs::path previous = config / "zendro-agent";
    WriteFile(previous / "config.json", "{}");
    WriteFile(previous / "memory" / base::fs::PathFromUtf8("caf\xc3\xa9.db"), "db");
    WriteFile(previous / base::fs::PathFromUtf8("\xe7\xac\x94\xe8\xae\xb0.db"), "notes");
    WriteFile(previous / base::fs::PathFromUtf8("\xe7\xac\x94\xe8\xae\xb0.db-wal"), "wal");
    if (data_there) stdfs::create_directories(home / ".zendro-agent");

    std::vector<std::string> warnings;
    Environment env{
        .home_dir = [&]() -> base::Result<stdfs::path> { return home; },
        .user_config_dir = [&]() -> base::Result<stdfs::path> { return config; },
        .warn = [&](std::string_view line) { warnings.emplace_back(line); },
    };
    base::Result<stdfs::path> data = Folders(env).DataDir();
    ASSERT_TRUE(data) << data.error().message();
    EXPECT_EQ(*data, home / ".zendro-agent");
    EXPECT_GT(base::fs::Utf8FromPath(*data / "memory" / "x").size(), 260u);
    // The test's own reads need the "\\?\" form at this length.
    const stdfs::path moved(base::fs::SystemPath(*data));
    EXPECT_EQ(ReadFile(moved / "config.json"), "{}");
    EXPECT_EQ(ReadFile(moved / "memory" / base::fs::PathFromUtf8("caf\xc3\xa9.db")), "db");
    EXPECT_EQ(ReadFile(moved / base::fs::PathFromUtf8("\xe7\xac\x94\xe8\xae\xb0.db")), "notes");
    EXPECT_EQ(ReadFile(moved / base::fs::PathFromUtf8("\xe7\xac\x94\xe8\xae\xb0.db-wal")), "wal");
    EXPECT_FALSE(stdfs::exists(stdfs::path(base::fs::SystemPath(previous))));
    EXPECT_TRUE(stdfs::exists(stdfs::path(base::fs::SystemPath(config))));
    EXPECT_THAT(warnings, IsEmpty());
  }
}

// "Memory" already in the data folder is the same name as "memory" here: the
// previous folder's entry stays where it is, with a warning, and overwrites
// nothing.
TEST(WindowsDataDirTest, NamesDifferingOnlyInCaseAreOneName) {
  TestHome home;
  WriteFile(home.data() / "Memory" / "facts.db", "kept");
  WriteFile(home.previous() / "memory" / "facts.db", "older");
  WriteFile(home.previous() / "notes.db", "notes");
  ASSERT_TRUE(Folders(home.env()).DataDir());
  EXPECT_EQ(ReadFile(home.data() / "Memory" / "facts.db"), "kept");
  EXPECT_EQ(ReadFile(home.previous() / "memory" / "facts.db"), "older");
  EXPECT_EQ(ReadFile(home.data() / "notes.db"), "notes");
  ASSERT_EQ(home.warnings().size(), 1u);
  EXPECT_THAT(home.warnings()[0], HasSubstr("leaving"));
}

}  // namespace
}  // namespace desktop::paths
