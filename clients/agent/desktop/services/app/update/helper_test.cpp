#include "clients/agent/desktop/services/app/update/helper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "base/fs/directories.h"
#include "base/fs/file_lock.h"
#include "base/fs/io.h"
#include "base/fs/utf8_path.h"
#include "base/fs/written_file.h"
#include "clients/agent/desktop/services/app/update/modes.h"
#include "clients/agent/desktop/services/app/update/restore_name.h"
#include "clients/agent/desktop/services/app/update/test_support.h"

namespace desktop::update {
namespace {

namespace stdfs = std::filesystem;
using testing::ReadFile;
using testing::ScannerHold;
using testing::WriteFile;

TEST(SelectMode, Table) {
  struct Case {
    std::vector<std::string> args;
    Mode want;
  } cases[] = {
      {{}, Mode::kDesktop},
      {{"--apply-update"}, Mode::kHelper},
      {{"--apply-update=whatever"}, Mode::kHelper},
      {{"--update-check", "--apply-update"}, Mode::kHelper},
      {{"--update-check"}, Mode::kCommandLine},
      {{"--update-check", "--update-now"}, Mode::kCommandLine},
      {{"-update-check"}, Mode::kDesktop},
      {{"--version"}, Mode::kVersion},
      {{"--version", "--update-check"}, Mode::kCommandLine},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SelectMode(c.args), c.want) << ::testing::PrintToString(c.args);
}

class HelperTest : public ::testing::Test {
 protected:
  HelperTest() {
    WriteFile(target(), "old", 0755);
    WriteFile(package(), "new", 0644);
  }
  stdfs::path data() const { return tmp_.path() / "data"; }
  stdfs::path target() const { return tmp_.path() / "install" / "velmora"; }
  // Where the updater downloads: a folder of the update's own.
  stdfs::path package() const {
    return data() / "updates" / "v2" / "run-a1b2c3" / "zendro-agent-linux-amd64";
  }
  static std::string Sha(std::string_view bytes = "new") { return base::crypto::Sha256Hex(bytes); }
  std::optional<UpdateApplyResult> Status() const {
    return ReadUpdateApplyStatus(data() / "updates" / "apply-status.json");
  }
  std::string Log() const { return ReadFile(data() / "logs" / "update.log"); }

  HelperOptions Options() {
    HelperOptions o;
    o.data_dir = [d = data()]() -> base::Result<stdfs::path> { return d; };
    o.rename_interval = std::chrono::milliseconds(1);
    o.bundle_pause = std::chrono::milliseconds(1);
    o.launch = [this](const stdfs::path& p) -> base::Status {
      launched_.push_back(p);
      if (failing_starts_ > 0) {
        --failing_starts_;
        return base::Fail("exited with status 1 right after it started");
      }
      return base::Ok();
    };
    o.stderr_stream = nullptr;
    return o;
  }

  testing::TempDir tmp_;
  std::vector<stdfs::path> launched_;
  int failing_starts_ = 0;  // how many of the next starts fail
};

TEST_F(HelperTest, ArgumentErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string log_line;
  } cases[] = {
      {{"--apply-update"}, "missing --pkg/--target/--sha256"},
      {{"--apply-update", "--pkg", "x"}, "missing --pkg/--target/--sha256"},
      {{"--apply-update=1", "--target=x"}, "missing --pkg/--target/--sha256"},
      {{"--apply-update", "--pkg", "x", "--target", "y"}, "missing --pkg/--target/--sha256"},
      {{"--apply-update", "--bogus", "1"}, "bad args: flag provided but not defined: -bogus"},
      {{"--apply-update", "--pkg", "x", "--target", "y", "--pid", "abc"},
       "bad args: invalid value \"abc\" for flag -pid: parse error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunUpdateHelper(c.args, Options()), 2);
    EXPECT_TRUE(Log().ends_with(" " + c.log_line + "\n")) << Log();
  }
  EXPECT_FALSE(stdfs::exists(data() / "updates" / "apply-status.json"));
}

TEST_F(HelperTest, InstallsWithoutWaitingForPidZero) {
  HelperOptions o = Options();
  o.wait_for_exit = std::chrono::hours(1);  // a wait would hang the test
  int code =
      RunUpdateHelper({"--apply-update", "--pkg", package().string(), "--target", target().string(),
                       "--pid=0", "--from", "v1", "--to", "v2", "--sha256", Sha()},
                      o);
  EXPECT_EQ(code, 0) << Log();
  // The download is gone with the folders made for it.
  EXPECT_FALSE(stdfs::exists(data() / "updates" / "v2"));
  EXPECT_EQ(ReadFile(target()), "new");
#ifndef _WIN32
  EXPECT_EQ(desktop::paths::testing::ModeOf(target()), 0755u);
#endif
  EXPECT_FALSE(stdfs::exists(target().string() + ".old"));
  EXPECT_EQ(launched_, std::vector<stdfs::path>{target()});
  auto status = ReadUpdateApplyStatus(data() / "updates" / "apply-status.json");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->status, "installed");
  EXPECT_EQ(status->from, "v1");
  EXPECT_EQ(status->to, "v2");
  EXPECT_EQ(status->backup, "");
  EXPECT_EQ(status->current, "v2");
  EXPECT_NE(Log().find("start pkg=" + package().string() + " target=" + target().string() +
                       " pid=0 from=v1 to=v2"),
            std::string::npos);
}

#ifndef _WIN32
// On Windows the end-to-end test's helper waits for the real program.
TEST_F(HelperTest, WaitsForTheOldProcessToEnd) {
  pid_t child = ::fork();
  if (child == 0) {
    ::usleep(200'000);
    ::_exit(0);
  }
  std::thread reaper([child] { ::waitpid(child, nullptr, 0); });
  int code = RunUpdateHelper({"--apply-update", "--pkg", package().string(), "--target",
                              target().string(), "--pid", std::to_string(child), "--sha256", Sha()},
                             Options());
  reaper.join();
  EXPECT_EQ(code, 0);
  EXPECT_NE(Log().find("pid " + std::to_string(child) + " exited"), std::string::npos) << Log();
}
#endif

TEST_F(HelperTest, ReplacesAProgramHeldOpenInLongAndNonAsciiFolders) {
  stdfs::path long_folder = tmp_.path();
  for (int i = 0; i < 6; ++i)
    long_folder /= base::fs::PathFromUtf8(std::string(48, static_cast<char>('a' + i)));
  struct Case {
    const char* name;
    stdfs::path folder;
  } cases[] = {
      {"past MAX_PATH", long_folder},
      {"not ASCII", tmp_.path() / base::fs::PathFromUtf8("Übung 学习") / "Zendro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target_text = base::fs::Utf8FromPath(c.folder / "velmora.exe");
    const stdfs::path target = base::fs::SystemPathFromUtf8(target_text);
    ASSERT_TRUE(base::fs::CreateDirectories(c.folder).has_value());
    {
      auto old = base::fs::OpenForWriting(target, {});
      ASSERT_TRUE(old.has_value()) << old.error().message();
      ASSERT_TRUE(base::fs::WriteAll(old->get(), "old").has_value());
    }
    WriteFile(package(), "new");
    // The old program's file is still open, through a handle that does not
    // share its deletion (Windows then refuses to rename it): it is let go
    // after the first refusal, and the retry succeeds.
    std::optional<std::ifstream> held(std::in_place, target, std::ios::binary);
    ASSERT_TRUE(*held);
    HelperOptions o = Options();
    int refusals = 0;
    o.rename = [&](const stdfs::path& from, const stdfs::path& to) {
      base::Status st = base::fs::Rename(from, to);
      if (!st.has_value()) {
        ++refusals;
        held.reset();
      }
      return st;
    };
    launched_.clear();
    EXPECT_EQ(
        RunUpdateHelper({"--apply-update", "--pkg", base::fs::Utf8FromPath(package()), "--target",
                         target_text, "--from", "v1", "--to", "v2", "--sha256", Sha()},
                        o),
        0)
        << Log();
    held.reset();
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_LE(refusals, 1);
    EXPECT_EQ(launched_, std::vector<stdfs::path>{target});
    EXPECT_FALSE(stdfs::exists(base::fs::SystemPathFromUtf8(target_text + ".old")));
    auto status = Status();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->status, "installed");
    EXPECT_EQ(status->target, target_text);
  }
}

TEST_F(HelperTest, RenameRetriesUntilTheFileIsFree) {
  HelperOptions o = Options();
  int failures = 3;
  o.rename = [&failures](const stdfs::path& from, const stdfs::path& to) -> base::Status {
    if (to.string().ends_with(".old") && failures-- > 0) return base::Fail("text file busy");
    std::filesystem::rename(from, to);
    return base::Ok();
  };
  HelperLog log(o);
  EXPECT_TRUE(ApplyBinary(package(), target(), Sha(), log, o).has_value());
  EXPECT_EQ(ReadFile(target()), "new");

  // Busy for longer than the limit: nothing changes.
  WriteFile(target(), "old", 0755);
  failures = 1'000'000;
  o.rename_limit = std::chrono::milliseconds(20);
  base::Status st = ApplyBinary(package(), target(), Sha(), log, o);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "move current binary aside: text file busy");
  EXPECT_EQ(ReadFile(target()), "old");
  EXPECT_FALSE(stdfs::exists(target().string() + ".new"));
}

TEST_F(HelperTest, FailedRelaunchPutsTheOldProgramBack) {
  failing_starts_ = 1;
  int code = RunUpdateHelper({"--apply-update", "--pkg", package().string(), "--target",
                              target().string(), "--from", "v1", "--to", "v2", "--sha256", Sha()},
                             Options());
  EXPECT_EQ(code, 1);
  EXPECT_EQ(ReadFile(target()), "old");
  EXPECT_FALSE(stdfs::exists(target().string() + ".old"));
  EXPECT_FALSE(stdfs::exists(data() / "updates" / "v2"));
  auto status = Status();
  EXPECT_EQ(status->status, "failed");
  EXPECT_EQ(status->error, "relaunch: exited with status 1 right after it started");
  EXPECT_EQ(status->current, "v1");
  EXPECT_NE(Log().find("FAILED: relaunch: "), std::string::npos);
  // The new version, then the previous one put back.
  EXPECT_EQ(launched_, (std::vector<stdfs::path>{target(), target()}));
  EXPECT_NE(Log().find("previous version started again: " + target().string()), std::string::npos);
}

TEST_F(HelperTest, FailedRelaunchKeepsTheNewFileWhenTheOldOneIsGoneAndSaysSo) {
  // Something removed ".old" while the new program started, then it failed:
  // the new file is all there is, so it stays, and the status says so.
  HelperOptions o = Options();
  o.launch = [](const stdfs::path& p) -> base::Status {
    stdfs::remove(p.string() + ".old");
    return base::Fail("exited with status 1 right after it started");
  };
  EXPECT_EQ(RunUpdateHelper({"--apply-update", "--pkg", package().string(), "--target",
                             target().string(), "--from", "v1", "--to", "v2", "--sha256", Sha()},
                            o),
            1);
  EXPECT_EQ(ReadFile(target()), "new");
  auto status = Status();
  EXPECT_EQ(status->status, "failed");
  EXPECT_EQ(status->current, "v2");
  EXPECT_EQ(status->error,
            "relaunch: exited with status 1 right after it started; the new version stays "
            "installed (the previous one is gone)");
}

TEST_F(HelperTest, BytesOtherThanTheVerifiedOnesAreNeverInstalled) {
  // The file was swapped (or cut short) after the updater verified it.
  for (const char* bytes : {"evil", "ne", ""}) {
    SCOPED_TRACE(bytes);
    WriteFile(package(), bytes, 0755);
    int code = RunUpdateHelper({"--apply-update", "--pkg", package().string(), "--target",
                                target().string(), "--from", "v1", "--to", "v2", "--sha256", Sha()},
                               Options());
    EXPECT_EQ(code, 1);
    EXPECT_EQ(ReadFile(target()), "old");
    // The previous version, put back, runs again.
    EXPECT_EQ(launched_, std::vector<stdfs::path>{target()});
    launched_.clear();
    EXPECT_FALSE(stdfs::exists(target().string() + ".old"));
    EXPECT_FALSE(stdfs::exists(target().string() + ".new"));
    auto status = Status();
    EXPECT_EQ(status->status, "failed");
    EXPECT_EQ(status->error, "verify: checksum mismatch (got " + Sha(bytes).substr(0, 12) +
                                 ", want " + Sha().substr(0, 12) + ")");
    EXPECT_EQ(status->current, "v1");
  }
}

TEST_F(HelperTest, MissingArtifact) {
  int code = RunUpdateHelper({"--apply-update", "--pkg", (tmp_.path() / "nope").string(),
                              "--target", target().string(), "--sha256", Sha()},
                             Options());
  EXPECT_EQ(code, 1);
  EXPECT_EQ(ReadFile(target()), "old");
  EXPECT_NE(Log().find("FAILED: artifact " + (tmp_.path() / "nope").string() + " is missing"),
            std::string::npos);
  EXPECT_EQ(launched_, std::vector<stdfs::path>{target()});
}

// The scanner takes hold of a file right before the helper renames it and
// lets go after three refused attempts: every rename of the swap waits it out.
TEST_F(HelperTest, EveryRenameWaitsOutAFileHeldByAScanner) {
  struct Case {
    const char* name;
    std::string held_suffix;  // the side the scanner holds; "" the target itself
    bool launch_fails;
    std::string want_target;
    std::string want_status;
    std::vector<stdfs::path> want_started;
  } cases[] = {
      {"the current program moved aside", "", false, "new", "installed", {target()}},
      {"the new program moved into place", ".new", false, "new", "installed", {target()}},
      {"the previous program put back", ".old", true, "old", "failed", {target(), target()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(target(), "old", 0755);
    WriteFile(package(), "new");
    launched_.clear();
    failing_starts_ = c.launch_fails ? 1 : 0;
    const stdfs::path held = target().string() + c.held_suffix;
    ScannerHold scanner;
    int refusals = 0;
    bool taken = false;
    HelperOptions o = Options();
    o.rename = [&](const stdfs::path& from, const stdfs::path& to) {
      if (!taken && from == held) {
        taken = true;
        scanner.Hold(from);
      }
      base::Status st = scanner.Rename(from, to);
      if (!st.has_value() && ++refusals == 3) scanner.Release();
      return st;
    };
    EXPECT_EQ(RunUpdateHelper({"--apply-update", "--pkg", package().string(), "--target",
                               target().string(), "--from", "v1", "--to", "v2", "--sha256", Sha()},
                              o),
              c.want_status == "installed" ? 0 : 1)
        << Log();
    EXPECT_TRUE(taken);
    EXPECT_EQ(refusals, 3);
    EXPECT_EQ(ReadFile(target()), c.want_target);
    EXPECT_FALSE(stdfs::exists(target().string() + ".old"));
    EXPECT_FALSE(stdfs::exists(target().string() + ".new"));
    EXPECT_EQ(launched_, c.want_started);
    ASSERT_TRUE(Status().has_value());
    EXPECT_EQ(Status()->status, c.want_status);
  }
}

// A file of the swap stays held by the scanner until the end: the previous
// version is put back and started again, and at that start the update's
// failure is there for it to tell the user. When the previous version cannot
// be renamed back either, it is started from its ".old" side (only when
// that is still the file moved aside), and at its start it takes its name
// back: the scanner holds its file, so a copy takes the name.
TEST_F(HelperTest, AnUpdateThatCannotBeInstalledStartsThePreviousVersionWhichSaysSo) {
  const stdfs::path old_side = target().string() + ".old";
  struct Case {
    const char* name;
    std::set<std::string> held_suffixes;
    bool new_start_fails;
    bool planted;  // another file is put at ".old" once the program was moved there
    std::vector<stdfs::path> want_started;
    std::string want_error_prefix;
    std::string want_current;
    std::string want_log;
    const char* want_target;  // null: no file under the name
  } cases[] = {
      {"new file held",
       {".new"},
       false,
       false,
       {target()},
       "install new binary: ",
       "v1",
       "previous version started again: " + target().string(),
       "old"},
      {"new and previous file held",
       {".new", ".old"},
       false,
       false,
       {old_side},
       "install new binary: ",
       "v1",
       "previous version started from " + old_side.string(),
       "old"},
      {"new version does not start, previous file held",
       {".old"},
       true,
       false,
       {target(), old_side},
       "relaunch: ",
       "v2",
       "previous version started from " + old_side.string(),
       "old"},
      {"another file planted as the previous version",
       {".new", ".old"},
       false,
       true,
       {},
       "install new binary: ",
       "v1",
       old_side.string() +
           " is not the previous version, not started: verify: checksum "
           "mismatch (got " +
           Sha("planted").substr(0, 12) + ", want " + Sha("old").substr(0, 12) + ")",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(target(), "old", 0755);
    WriteFile(package(), "new");
    stdfs::remove(data() / "logs" / "update.log");
    launched_.clear();
    std::map<std::string, std::unique_ptr<ScannerHold>> scanners;
    RenameFunc rename = [&](const stdfs::path& from, const stdfs::path& to) {
      if (c.planted && from == target() && to == old_side) {
        base::Status moved = base::fs::Rename(from, to);
        WriteFile(old_side, "planted", 0755);
        return moved;
      }
      for (const std::string& suffix : c.held_suffixes) {
        if (from == target().string() + suffix && !scanners.contains(suffix)) {
          scanners[suffix] = std::make_unique<ScannerHold>();
          scanners[suffix]->Hold(from);
        }
        if (from == target().string() + suffix) return scanners[suffix]->Rename(from, to);
      }
      return base::fs::Rename(from, to);
    };
    HelperOptions o = Options();
    o.rename_limit = std::chrono::milliseconds(50);
    o.rename = rename;
    // What the started program does first: it takes its name back when it
    // runs from ".old", and reads what it tells the user.
    std::optional<UpdateApplyResult> seen_at_start;
    o.launch = [&](const stdfs::path& p) -> base::Status {
      launched_.push_back(p);
      if (p == target() && c.new_start_fails && launched_.size() == 1) {
        return base::Fail("exited with status 1 right after it started");
      }
      (void)RestoreOwnName(p, data(), rename);
      desktop::update::Options program;
      program.stamps.version = "v1";
      program.data_dir = [d = data()]() -> base::Result<stdfs::path> { return d; };
      seen_at_start = Updater(std::move(program)).GetLastUpdateResult();
      return base::Ok();
    };
    EXPECT_EQ(RunUpdateHelper({"--apply-update", "--pkg", package().string(), "--target",
                               target().string(), "--from", "v1", "--to", "v2", "--sha256", Sha()},
                              o),
              1);
    auto status = Status();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->status, "failed");
    EXPECT_TRUE(status->error.starts_with(c.want_error_prefix)) << status->error;
    EXPECT_EQ(
        status->error.find("; the previous version could not be put back (") != std::string::npos,
        c.held_suffixes.contains(".old"))
        << status->error;
    EXPECT_EQ(status->current, c.want_current);
    EXPECT_EQ(launched_, c.want_started);
    EXPECT_NE(Log().find(c.want_log), std::string::npos) << Log();
    if (c.want_target != nullptr) {
      EXPECT_EQ(ReadFile(target()), c.want_target);
      ASSERT_TRUE(seen_at_start.has_value());
      EXPECT_EQ(seen_at_start->status, "failed");
      EXPECT_EQ(seen_at_start->note, "上次更新失败：" + status->error);
    } else {
      EXPECT_FALSE(stdfs::exists(target()));
      EXPECT_FALSE(seen_at_start.has_value());
      EXPECT_NE(Log().find("nothing to start: " + target().string() + " is missing"),
                std::string::npos);
    }
    scanners.clear();
    stdfs::remove(target().string() + ".new");
    stdfs::remove(old_side);
  }
}

// Application bundles: the bundle branch runs here with the launcher and the
// quarantine runner replaced.
class BundleTest : public HelperTest {
 protected:
  BundleTest() { WriteFile(bundle() / "Contents" / "MacOS" / "velmora", "old bundle", 0755); }
  stdfs::path bundle() const { return tmp_.path() / "Apps" / "velmora.app"; }

  stdfs::path Zip(const std::vector<testing::ZipEntry>& entries,
                  const std::string& name = "bundle.zip") {
    stdfs::path zip = tmp_.path() / base::fs::PathFromUtf8(name);
    testing::WriteZip(zip, entries);
    return zip;
  }

  stdfs::path GoodZip() {
    return Zip({{"velmora.app/Contents/MacOS/velmora", "new bundle", 0104755},
                {"velmora.app/Contents/Info.plist", "<plist/>"}});
  }

  HelperOptions BundleOptions(int failures) {
    HelperOptions o = Options();
    o.open_bundle = [this, failures](const stdfs::path& p) -> base::Status {
      opened_.push_back(ReadFile(p / "Contents" / "MacOS" / "velmora"));
      if (static_cast<int>(opened_.size()) <= failures)
        return base::Fail("LSOpenURLsWithRole failed");
      return base::Ok();
    };
    o.clear_quarantine = [this](const stdfs::path& p) { quarantine_cleared_.push_back(p); };
    return o;
  }

  std::vector<std::string> opened_;
  std::vector<stdfs::path> quarantine_cleared_;
};

TEST_F(BundleTest, OpensOnTheThirdAttemptAndKeepsTheOldBundle) {
  stdfs::path zip = GoodZip();
  int code = RunUpdateHelper({"--apply-update", "--pkg", zip.string(), "--target",
                              bundle().string(), "--sha256", Sha(ReadFile(zip))},
                             BundleOptions(2));
  EXPECT_EQ(code, 0) << Log();
  EXPECT_EQ(opened_, (std::vector<std::string>{"new bundle", "new bundle", "new bundle"}));
  EXPECT_EQ(quarantine_cleared_, std::vector<stdfs::path>{bundle()});
  EXPECT_EQ(ReadFile(bundle().string() + ".old/Contents/MacOS/velmora"), "old bundle");
#ifndef _WIN32
  // setuid is dropped from unpacked files.
  EXPECT_EQ(desktop::paths::testing::ModeOf(bundle() / "Contents" / "MacOS" / "velmora"), 0755u);
#endif
  EXPECT_FALSE(stdfs::exists(bundle().parent_path() / ".zendro-update-unpack"));
  auto status = ReadUpdateApplyStatus(data() / "updates" / "apply-status.json");
  EXPECT_EQ(status->status, "installed");
  EXPECT_EQ(status->backup, bundle().string() + ".old");
  EXPECT_NE(Log().find("open attempt 2 failed: LSOpenURLsWithRole failed"), std::string::npos);
}

TEST_F(BundleTest, ThreeFailedOpensRestoreAndReopenTheOldBundle) {
  stdfs::path zip = GoodZip();
  int code = RunUpdateHelper({"--apply-update", "--pkg", zip.string(), "--target",
                              bundle().string(), "--sha256", Sha(ReadFile(zip))},
                             BundleOptions(3));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(opened_,
            (std::vector<std::string>{"new bundle", "new bundle", "new bundle", "old bundle"}));
  EXPECT_EQ(ReadFile(bundle() / "Contents" / "MacOS" / "velmora"), "old bundle");
  EXPECT_FALSE(stdfs::exists(bundle().string() + ".old"));
  auto status = ReadUpdateApplyStatus(data() / "updates" / "apply-status.json");
  EXPECT_EQ(status->error, "relaunch bundle: LSOpenURLsWithRole failed");
}

TEST_F(BundleTest, BadArchivesInstallNothing) {
  struct Case {
    const char* name;
    std::vector<testing::ZipEntry> entries;
    std::string want;
  } cases[] = {
      {"parent path", {{"../x", "x"}}, "unzip: unsafe path in zip: ../x"},
      {"absolute path", {{"/abs", "x"}}, "unzip: unsafe path in zip: /abs"},
      {"symbolic link",
       {{"velmora.app/link", "/etc", 0120777}},
       "unzip: symbolic link in zip: velmora.app/link"},
      {"no bundle", {{"velmora/x", "x"}}, "zip does not contain an .app bundle"},
      {"no executable",
       {{"Velmora.APP/Contents/MacOS/other", "x"}},
       "bundle is missing Contents/MacOS/velmora"},
      {"bomb",
       {{"velmora.app/Contents/MacOS/velmora", std::string(4 << 20, '0'), 0100644, true}},
       "unzip: zip unpacks to more than 1048576 bytes"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Zip(cases[i].entries, "bad" + std::to_string(i) + ".zip");
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    stdfs::path zip = tmp_.path() / base::fs::PathFromUtf8("bad" + std::to_string(i) + ".zip");
    HelperOptions o = BundleOptions(0);
    o.unzip_limits.max_total_bytes = 1 << 20;
    HelperLog log(o);
    auto r = ApplyAppBundle(zip, bundle(), Sha(ReadFile(zip)), log, o);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.want);
    EXPECT_EQ(ReadFile(bundle() / "Contents" / "MacOS" / "velmora"), "old bundle");
    EXPECT_FALSE(stdfs::exists(bundle().parent_path() / ".zendro-update-unpack"));
    EXPECT_FALSE(stdfs::exists(tmp_.path() / "x"));
    EXPECT_TRUE(opened_.empty());
  }
}

#ifndef _WIN32
TEST_F(BundleTest, InfoZipArchiveWithPermissions) {
  stdfs::path src = tmp_.path() / "src";
  WriteFile(src / "velmora.app" / "Contents" / "MacOS" / "velmora", "zipped", 06755);
  std::string cmd = "cd '" + src.string() + "' && zip -qry ../bundle.zip velmora.app";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  HelperOptions o = BundleOptions(0);
  HelperLog log(o);
  auto r = ApplyAppBundle(tmp_.path() / "bundle.zip", bundle(),
                          Sha(ReadFile(tmp_.path() / "bundle.zip")), log, o);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(ReadFile(bundle() / "Contents" / "MacOS" / "velmora"), "zipped");
  EXPECT_EQ(desktop::paths::testing::ModeOf(bundle() / "Contents" / "MacOS" / "velmora"), 0755u);
}
#endif

TEST(CleanupUpdateLeftovers, KeepsTheOldSideTheProgramRunsFrom) {
  testing::TempDir tmp;
  stdfs::path target = tmp.path() / "velmora.app";
  WriteFile(target.string() + ".old/Contents/MacOS/velmora", "old");
  WriteFile(target.string() + ".new/x", "new");
  stdfs::path running = target.string() + ".old/Contents/MacOS/velmora";
  // The program runs from inside "<target>.old" itself: its own ".old" side
  // is "<...>.old.old", and the folder it runs from stays.
  auto data_dir = [&]() -> base::Result<stdfs::path> { return tmp.path() / "data"; };
  CleanupUpdateLeftovers([&]() -> base::Result<stdfs::path> { return running; }, tmp.path(),
                         data_dir);
  EXPECT_TRUE(stdfs::exists(running));

  WriteFile(tmp.path() / "velmora", "current");
  WriteFile(tmp.path() / "velmora.old", "old");
  WriteFile(tmp.path() / "velmora.new", "new");
  CleanupUpdateLeftovers([&]() -> base::Result<stdfs::path> { return tmp.path() / "velmora"; },
                         tmp.path(), data_dir);
  EXPECT_FALSE(stdfs::exists(tmp.path() / "velmora.old"));
  EXPECT_FALSE(stdfs::exists(tmp.path() / "velmora.new"));
  EXPECT_TRUE(stdfs::exists(running));
}

TEST(CleanupUpdateLeftovers, LeavesTheSidesAloneWhileAnUpdateHoldsTheInstallLock) {
  testing::TempDir tmp;
  const stdfs::path data = tmp.path() / "data";
  stdfs::create_directories(data / "updates");
  WriteFile(tmp.path() / "velmora", "new");
  WriteFile(tmp.path() / "velmora.old", "old");
  auto exe = [&]() -> base::Result<stdfs::path> { return tmp.path() / "velmora"; };
  auto data_dir = [&]() -> base::Result<stdfs::path> { return data; };
  {
    // The helper watching this start holds the lock: ".old" is its way back.
    auto helper = base::fs::FileLock::Acquire(UpdateLockPath(data));
    ASSERT_TRUE(helper.has_value());
    CleanupUpdateLeftovers(exe, tmp.path(), data_dir);
    EXPECT_EQ(ReadFile(tmp.path() / "velmora.old"), "old");
  }
  CleanupUpdateLeftovers(exe, tmp.path(), data_dir);
  EXPECT_FALSE(stdfs::exists(tmp.path() / "velmora.old"));
}

TEST(CleanupUpdateLeftovers, APreviousVersionRunningFromTheOldSideTakesItsNameBackFirst) {
  testing::TempDir tmp;
  const stdfs::path data = tmp.path() / "data";
  const stdfs::path target = tmp.path() / "velmora";
  WriteFile(target.string() + ".old", "old");
  WriteFile(target.string() + ".new", "new");
  WriteUpdateApplyStatus(
      data / "updates" / "apply-status.json",
      {.status = "failed", .from = "v1", .to = "v2", .target = target.string(), .current = "v1"});
  auto data_dir = [&]() -> base::Result<stdfs::path> { return data; };
  {
    // The helper that started it still holds the install lock while it
    // watches the start: the name comes back all the same, and ".new"
    // waits for a start without the lock.
    auto helper = base::fs::FileLock::Acquire(UpdateLockPath(data));
    ASSERT_TRUE(helper.has_value());
    CleanupUpdateLeftovers([&]() -> base::Result<stdfs::path> { return target.string() + ".old"; },
                           tmp.path(), data_dir);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_FALSE(stdfs::exists(target.string() + ".old"));
    EXPECT_TRUE(stdfs::exists(target.string() + ".new"));
  }
  // Windows still reports the name the process started under: its sides
  // are those of the name it took back.
  CleanupUpdateLeftovers([&]() -> base::Result<stdfs::path> { return target.string() + ".old"; },
                         tmp.path(), data_dir);
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_FALSE(stdfs::exists(target.string() + ".new"));
  EXPECT_EQ(InstalledPathOf(target.string() + ".old"), target);
}

}  // namespace
}  // namespace desktop::update
