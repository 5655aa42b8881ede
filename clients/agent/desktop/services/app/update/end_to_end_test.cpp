// The update modes of a real executable, copied into a temporary install
// folder, against a loopback update server offering a small stub program as
// the new version.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/fs/utf8_path.h"
#include "base/json/reader.h"
#include "base/process/process.h"
#include "base/testing/tree_paths.h"
#include "clients/agent/desktop/services/app/update/test_support.h"

namespace desktop::update {
namespace {

namespace stdfs = std::filesystem;
using testing::ReadFile;
using Reply = base::testing::Reply;

class EndToEndTest : public testing::UpdateFixture {
 protected:
  void SetUp() override {
    asset_key_ = PlatformKey();  // the program's own
    stdfs::create_directories(install_dir());
    stdfs::create_directories(home());
    stdfs::copy_file(base::testing::BuildPath(ZK_UPDATE_TEST_PROGRAM), target());
    original_ = Digest(target());
    stub_ = ReadFile(base::testing::BuildPath(ZK_UPDATE_STUB_PROGRAM));
  }

  // The program is large: compared by digest, not by content.
  static std::string Digest(const stdfs::path& p) {
    auto d = base::crypto::Sha256OfFile(base::fs::Utf8FromPath(p));
    return d.has_value() ? base::crypto::ToHex(*d) : "unreadable";
  }

  // A name with a blank and letters outside ASCII (and outside Windows' ANSI
  // code page): it reaches the helper on its command line.
  stdfs::path install_dir() const {
    return tmp_.path() / base::fs::PathFromUtf8("Programme Übung 学习");
  }
#ifdef _WIN32
  stdfs::path target() const { return install_dir() / "velmora.exe"; }
#else
  stdfs::path target() const { return install_dir() / "velmora"; }
#endif
  // The target's ".old" and ".new" sides.
  stdfs::path Side(const std::string& suffix) const {
    return base::fs::PathFromUtf8(base::fs::Utf8FromPath(target()) + suffix);
  }
  stdfs::path home() const { return tmp_.path() / "home"; }
  stdfs::path marker() const { return tmp_.path() / "marker"; }
  stdfs::path status_file() const {
    return home() / ".zendro-agent" / "updates" / "apply-status.json";
  }

  using Env = std::vector<std::pair<std::string, std::string>>;
  base::process::Completion Run(const std::string& flag, const std::string& stub_exit = "0",
                                const std::string& desktop_exit = "0", const Env& extra = {}) {
    base::process::Options o;
    o.program = base::fs::Utf8FromPath(target());
    o.args = {flag};
    base::process::Environment env = base::process::Environment::Current();
    env.Set("HOME", home().string());
    env.Set("TMPDIR", tmp_.path().string());
    // The same folders on Windows.
    env.Set("USERPROFILE", home().string());
    env.Set("TMP", tmp_.path().string());
    env.Set("TEMP", tmp_.path().string());
    env.Set("ZK_UPDATE_TEST_VERSION", "v0.6.38");
    env.Set("ZK_UPDATE_TEST_MANIFEST_BASE", server_.Url("/agent/desktop"));
    env.Set("ZK_UPDATE_STUB_MARKER", marker().string());
    env.Set("ZK_UPDATE_STUB_EXIT", stub_exit);
    env.Set("ZK_UPDATE_TEST_DESKTOP_EXIT", desktop_exit);
    // Every new version here ends by itself: a long watch only waits for it,
    // however slowly it starts on a loaded machine.
    env.Set("ZK_UPDATE_TEST_START_GRACE_MS", "60000");
    for (const auto& [name, value] : extra) env.Set(name, value);
    o.env = env;
    auto done = base::process::Run(base::Context::Background(), o);
    EXPECT_TRUE(done.has_value()) << done.error().message();
    return done.has_value() ? std::move(done).value() : base::process::Completion();
  }

  // A program's output with Windows' CRLF line ends read as LF.
  static std::string Lines(std::string text) {
    std::erase(text, '\r');
    return text;
  }

  // The helper's final status, waited for (it runs detached).
  std::string WaitForFinalStatus() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto r = ReadUpdateApplyStatus(status_file());
          r && (r->status == "installed" || r->status == "failed")) {
        return r->status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "timed out";
  }

  std::string HelperLog() const {
    return ReadFile(home() / ".zendro-agent" / "logs" / "update.log");
  }

  // Waits until the helper has logged `line`, its last word on this update.
  std::string WaitForHelperLine(const std::string& line) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string log = HelperLog();
    while (log.find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      log = HelperLog();
    }
    return log;
  }

  bool HelperFolderExists() const {
    for (const auto& e : stdfs::directory_iterator(tmp_.path())) {
      if (e.path().filename().string().starts_with(kHelperFolderPrefix)) return true;
    }
    return false;
  }

  std::string original_;  // digest of the installed program
  std::string stub_;
};

TEST_F(EndToEndTest, CheckPrintsTheInfoAndExitsByAvailability) {
  // Chinese notes reach a pipe as UTF-8, whatever the system's code page.
  notes_ =
      "\xE4\xBF\xAE\xE5\xA4\x8D\xE4\xBA\x86\xE4\xB8\xAD\xE6\x96\x87\xE8\xB7\xAF\xE5\xBE\x84";  // 修复了中文路径
  Offer("v0.6.39", stub_);
  auto done = Run("--update-check");
  EXPECT_EQ(done.exit_code, 0) << done.stderr_buffer.Text();
  auto json = base::json::Parse(done.stdout_buffer.Text());
  ASSERT_TRUE(json.has_value()) << done.stdout_buffer.Text();
  EXPECT_EQ(json->Find("hasUpdate")->GetBool(), true);
  EXPECT_EQ(json->Find("latestVersion")->GetString(), "v0.6.39");
  EXPECT_NE(done.stdout_buffer.Text().find("\"notes\": \"" + notes_ + "\""), std::string::npos)
      << done.stdout_buffer.Text();
  EXPECT_TRUE(
      Lines(done.stdout_buffer.Text()).starts_with("{\n  \"currentVersion\": \"v0.6.38\",\n"));

  Offer("v0.6.38", stub_);
  EXPECT_EQ(Run("--update-check").exit_code, 3);
  auto now = Run("--update-now");
  EXPECT_EQ(now.exit_code, 3);
  EXPECT_TRUE(Lines(now.stdout_buffer.Text()).ends_with("already up to date\n"));
}

TEST_F(EndToEndTest, UpdateNowSwapsAndStartsTheNewVersion) {
  Offer("v0.6.39", stub_);
  auto done = Run("--update-now");
  ASSERT_EQ(done.exit_code, 0) << done.stderr_buffer.Text();
  EXPECT_TRUE(Lines(done.stdout_buffer.Text())
                  .ends_with("update handed to helper; this process will exit\n"));
  ASSERT_EQ(WaitForFinalStatus(), "installed");
  EXPECT_EQ(Lines(ReadFile(marker())), "started\n");
  EXPECT_EQ(ReadFile(target()), stub_);
  EXPECT_FALSE(stdfs::exists(Side(".old")));
  EXPECT_FALSE(stdfs::exists(Side(".new")));
  auto status = ReadUpdateApplyStatus(status_file());
  EXPECT_EQ(status->from, "v0.6.38");
  EXPECT_EQ(status->to, "v0.6.39");
  EXPECT_EQ(status->target, base::fs::Utf8FromPath(target()));
  EXPECT_EQ(status->current, "v0.6.39");
  // The download is removed once the new version has started.
  EXPECT_FALSE(stdfs::exists(home() / ".zendro-agent" / "updates" / "v0.6.39"));
  // The helper logs "done" right after it wrote the status.
  std::string log;
  for (int i = 0; i < 500 && log.find(" done\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = ReadFile(home() / ".zendro-agent" / "logs" / "update.log");
  }
  EXPECT_NE(log.find("binary replaced, relaunched: " + base::fs::Utf8FromPath(target())),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" done\n"), std::string::npos) << log;
}

TEST_F(EndToEndTest, BadChecksumInstallsNothing) {
  Offer("v0.6.39", stub_, std::string(64, 'a'));
  auto done = Run("--update-now");
  EXPECT_EQ(done.exit_code, 1);
  EXPECT_NE(done.stderr_buffer.Text().find("update-now: update: checksum mismatch (got " +
                                           base::crypto::Sha256Hex(stub_).substr(0, 12) +
                                           ", want aaaaaaaaaaaa)"),
            std::string::npos)
      << done.stderr_buffer.Text();
  EXPECT_EQ(Digest(target()), original_);
  EXPECT_FALSE(HelperFolderExists());
  EXPECT_FALSE(stdfs::exists(status_file()));
  EXPECT_FALSE(stdfs::exists(home() / ".zendro-agent" / "updates" / "v0.6.39" /
                             AssetFileName(PlatformKey())));
}

TEST_F(EndToEndTest, NewVersionThatFailsToStartIsRolledBack) {
  Offer("v0.6.39", stub_);
  auto done = Run("--update-now", "1");
  ASSERT_EQ(done.exit_code, 0) << done.stderr_buffer.Text();
  ASSERT_EQ(WaitForFinalStatus(), "failed");
  EXPECT_EQ(Digest(target()), original_);
  EXPECT_FALSE(stdfs::exists(Side(".old")));
  auto status = ReadUpdateApplyStatus(status_file());
  EXPECT_TRUE(status->error.starts_with("relaunch: ")) << status->error;
  EXPECT_EQ(status->current, "v0.6.38");
  std::string log = WaitForHelperLine("previous version started again: ");
  EXPECT_NE(log.find("previous version started again: " + base::fs::Utf8FromPath(target())),
            std::string::npos)
      << log;
}

// A file of the swap held open for good (as by a virus scanner): the
// helper's renames of it are refused.
struct HeldFileCase {
  const char* name;
  bool new_held;         // the new file never goes into place
  bool previous_held;    // the previous version is never renamed back from ".old"
  const char* new_exit;  // the new version's exit code, when it runs
  // The failure's text; "<target>" stands for the target's path.
  std::string want_error;
  bool started_from_old_side;
};

void PrintTo(const HeldFileCase& c, std::ostream* os) { *os << c.name; }

class HeldFileTest : public EndToEndTest, public ::testing::WithParamInterface<HeldFileCase> {};

// Whatever stays held, the previous version ends up running: put back and
// started again, or started from its ".old" side, from where it takes its
// name back at its start. Either way it reads the failure it shows the
// user, and the next update would replace the program under its own name.
TEST_P(HeldFileTest, AnUpdateThatCannotBeInstalledRunsThePreviousVersionWhichSaysSo) {
  const HeldFileCase& c = GetParam();
  Offer("v0.6.39", stub_);
  const stdfs::path desktop_marker = tmp_.path() / "desktop-marker";
  Env env = {{"ZK_UPDATE_TEST_DESKTOP_MARKER", desktop_marker.string()}};
  if (c.new_held) env.emplace_back("ZK_UPDATE_TEST_REFUSE_INSTALL", "1");
  if (c.previous_held) env.emplace_back("ZK_UPDATE_TEST_REFUSE_RESTORE", "1");
  auto done = Run("--update-now", c.new_exit, "0", env);
  ASSERT_EQ(done.exit_code, 0) << done.stderr_buffer.Text();
  ASSERT_EQ(WaitForFinalStatus(), "failed");
  const std::string target_name = base::fs::Utf8FromPath(target());
  const std::string last_line = c.started_from_old_side
                                    ? "previous version started from " + target_name + ".old"
                                    : "previous version started again: " + target_name;
  std::string log = WaitForHelperLine(last_line);
  EXPECT_NE(log.find(last_line), std::string::npos) << log;
  EXPECT_EQ(Digest(target()), original_);
  EXPECT_FALSE(stdfs::exists(Side(".old")));
  EXPECT_EQ(stdfs::exists(marker()), !c.new_held) << "whether the new version ran";
  std::string want_error = c.want_error;
  if (size_t at = want_error.find("<target>"); at != std::string::npos) {
    want_error.replace(at, 8, target_name);
  }
  auto status = ReadUpdateApplyStatus(status_file());
  EXPECT_EQ(status->error, want_error);
  if (c.started_from_old_side) {
    EXPECT_NE(log.find("the previous version took its name back: "), std::string::npos) << log;
  }
  // The started program has finished writing what it tells the user, and
  // the path the next update replaces.
  std::string said = Lines(ReadFile(desktop_marker));
  EXPECT_TRUE(said.starts_with("v0.6.38 上次更新失败：" + want_error + "\n")) << said;
  const std::string next_target = said.substr(said.find('\n') + 1);
  ASSERT_TRUE(next_target.ends_with("\n")) << said;
  std::error_code ec;
  EXPECT_TRUE(stdfs::equivalent(
      base::fs::PathFromUtf8(next_target.substr(0, next_target.size() - 1)), target(), ec))
      << said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldFileTest,
    ::testing::Values(
        HeldFileCase{"NewFileHeld", true, false, "0",
                     "install new binary: rename: the file is in use", false},
        HeldFileCase{"NewAndPreviousFileHeld", true, true, "0",
                     "install new binary: rename: the file is in use; the previous version could "
                     "not be put back (rename: the file is in use)",
                     true},
        HeldFileCase{"NewVersionFailsToStartAndPreviousFileHeld", false, true, "1",
                     "relaunch: <target> exited with status 1 right after it started; the "
                     "previous version could not be put back (rename: the file is in use)",
                     true}),
    [](const ::testing::TestParamInfo<HeldFileCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(EndToEndTest, NewVersionThatFailsAfterItsStartUpCleanUpIsRolledBack) {
  // The new version is the real program (one byte longer, so it differs):
  // its start removes update leftovers, then it fails like a program that
  // cannot open its display.
  std::string next = ReadFile(base::testing::BuildPath(ZK_UPDATE_TEST_PROGRAM)) + "\n";
  Offer("v0.6.39", next);
  auto done = Run("--update-now", "0", "1");
  ASSERT_EQ(done.exit_code, 0) << done.stderr_buffer.Text();
  ASSERT_EQ(WaitForFinalStatus(), "failed")
      << ReadFile(home() / ".zendro-agent" / "logs" / "update.log");
  EXPECT_EQ(Digest(target()), original_) << "the failing new version stayed installed";
  EXPECT_FALSE(stdfs::exists(Side(".old")));
  auto status = ReadUpdateApplyStatus(status_file());
  EXPECT_EQ(status->error, "relaunch: " + base::fs::Utf8FromPath(target()) +
                               " exited with status 1 right after it started");
  EXPECT_EQ(status->current, "v0.6.38");
  EXPECT_FALSE(stdfs::exists(home() / ".zendro-agent" / "updates" / "v0.6.39"));
  // The helper's last word, waited for so that the test's folder goes only
  // once it is done: the previous version, told to fail too, was started
  // again and failed.
  std::string log = WaitForHelperLine("previous version did not start: ");
  EXPECT_NE(log.find("previous version did not start: " + base::fs::Utf8FromPath(target()) +
                     " exited with status 1"),
            std::string::npos)
      << log;
}

TEST_F(EndToEndTest, DesktopStartRemovesLeftovers) {
  testing::WriteFile(Side(".old"), "old");
  testing::WriteFile(Side(".new"), "new");
  stdfs::create_directories(tmp_.path() /
                            base::fs::PathFromUtf8(std::string(kHelperFolderPrefix) + "abc123"));
  auto done = Run("--something-else");
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_EQ(Lines(done.stdout_buffer.Text()), "desktop\n");
  EXPECT_FALSE(stdfs::exists(Side(".old")));
  EXPECT_FALSE(stdfs::exists(Side(".new")));
  EXPECT_FALSE(HelperFolderExists());
}

}  // namespace
}  // namespace desktop::update
