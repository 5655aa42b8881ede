#include "clients/agent/desktop/services/app/update/restore_name.h"

#include <gtest/gtest.h>

#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/services/app/update/state_files.h"
#include "clients/agent/desktop/services/app/update/test_support.h"

namespace desktop::update {
namespace {

namespace stdfs = std::filesystem;
using testing::ReadFile;
using testing::ScannerHold;
using testing::WriteFile;

// The program as a failed update left it: its file moved to "<name>.old",
// and the update's status in the data folder.
class RestoreOwnNameTest : public ::testing::Test {
 protected:
  stdfs::path data() const { return tmp_.path() / "data"; }
  stdfs::path install_dir() const { return tmp_.path() / base::fs::PathFromUtf8("Übung 学习"); }
  stdfs::path target() const { return install_dir() / "velmora.exe"; }
  stdfs::path Side(const std::string& suffix) const {
    return base::fs::PathFromUtf8(base::fs::Utf8FromPath(target()) + suffix);
  }
  stdfs::path StatusFile() const { return data() / "updates" / "apply-status.json"; }
  // `current`: the version the helper left under the name.
  void WriteStatus(const std::string& status, const std::string& current) {
    WriteUpdateApplyStatus(StatusFile(), {.status = status,
                                          .from = "v1",
                                          .to = "v2",
                                          .target = base::fs::Utf8FromPath(target()),
                                          .error = "install new binary: rename: file in use",
                                          .current = current});
  }
  std::string Log() const { return ReadFile(data() / "logs" / "update.log"); }

  testing::TempDir tmp_;
};

TEST_F(RestoreOwnNameTest, TakesItsNameBackOnlyAfterItsOwnFailedUpdate) {
  struct Case {
    const char* name;
    std::string status;  // empty: no status file
    std::string current;
    const char* under_name;  // what stands under the name; null: nothing
    bool runs_elsewhere;     // from a file of the side's name in another folder
    bool restored;
  } cases[] = {
      {"the name is free", "failed", "v1", nullptr, false, true},
      {"the new version that failed to start stayed under the name", "failed", "v2", "new", false,
       true},
      {"another program stands under the name", "failed", "v1", "other", false, false},
      {"the update was installed", "installed", "v2", nullptr, false, false},
      {"an update is being installed", "installing", "", nullptr, false, false},
      {"no status", "", "", nullptr, false, false},
      {"a file of the same name in another folder", "failed", "v1", nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::fs::RemoveAll(install_dir()).has_value());
    ASSERT_TRUE(base::fs::RemoveAll(data()).has_value());
    WriteFile(Side(".old"), "old", 0755);
    const stdfs::path running =
        c.runs_elsewhere ? tmp_.path() / "elsewhere" / "velmora.exe.old" : Side(".old");
    WriteFile(running, "old", 0755);
    if (c.under_name != nullptr) WriteFile(target(), c.under_name);
    if (!c.status.empty()) WriteStatus(c.status, c.current);

    std::optional<stdfs::path> back = RestoreOwnName(running, data());
    ASSERT_EQ(back.has_value(), c.restored);
    if (c.restored) {
      EXPECT_TRUE(stdfs::equivalent(*back, target()));
      EXPECT_EQ(ReadFile(target()), "old");
      EXPECT_FALSE(stdfs::exists(running));
      EXPECT_NE(
          Log().find("the previous version took its name back: " + base::fs::Utf8FromPath(running) +
                     " is " + base::fs::Utf8FromPath(target()) + " again"),
          std::string::npos)
          << Log();
    } else {
      EXPECT_EQ(ReadFile(running), "old");
      EXPECT_EQ(stdfs::exists(target()), c.under_name != nullptr);
      if (c.under_name != nullptr) {
        EXPECT_EQ(ReadFile(target()), c.under_name);
      }
    }
  }
}

// Another program keeps the ".old" file open: a copy takes the name, whole
// or not at all, and the held file stays for a later start to remove.
TEST_F(RestoreOwnNameTest, AHeldFileLeavesACopyUnderTheName) {
  struct Case {
    const char* name;
    bool name_held;  // the failed new version under the name is held too
    const char* want_target;
    std::string want_log;
  } cases[] = {
      {"the name is free", false, "old", "a copy of " + base::fs::Utf8FromPath(Side(".old"))},
      {"the new version under the name is held too", true, "new",
       "the previous version could not take its name back: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::fs::RemoveAll(install_dir()).has_value());
    ASSERT_TRUE(base::fs::RemoveAll(data()).has_value());
    WriteFile(Side(".old"), "old", 0755);
    // A copy an earlier attempt left behind is not what takes the name.
    WriteFile(Side(".restore"), "stale", 0755);
    if (c.name_held) WriteFile(target(), "new", 0755);
    WriteStatus("failed", c.name_held ? "v2" : "v1");
    ScannerHold side_scanner, name_scanner;
    side_scanner.Hold(Side(".old"));
    if (c.name_held) name_scanner.Hold(target());
    RenameFunc rename = [&](const stdfs::path& from, const stdfs::path& to) -> base::Status {
      if (side_scanner.Refuses(from, to) || name_scanner.Refuses(from, to)) {
        return base::Fail("rename: file in use");
      }
      return base::fs::Rename(from, to);
    };

    std::optional<stdfs::path> back = RestoreOwnName(Side(".old"), data(), rename);
    EXPECT_EQ(back.has_value(), !c.name_held);
    EXPECT_EQ(ReadFile(target()), c.want_target);
    EXPECT_EQ(ReadFile(Side(".old")), "old");
    EXPECT_FALSE(stdfs::exists(Side(".restore")));
    EXPECT_NE(Log().find(c.want_log), std::string::npos) << Log();
  }
}

}  // namespace
}  // namespace desktop::update
