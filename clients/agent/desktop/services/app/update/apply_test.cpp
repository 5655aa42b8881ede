#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <future>
#include <mutex>

#include "base/fs/remove_all.h"
#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/services/app/update/detached/detached_process.h"
#include "clients/agent/desktop/services/app/update/test_support.h"

namespace desktop::update {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

namespace stdfs = std::filesystem;
using Reply = base::testing::Reply;
using testing::ReadFile;

class ApplyTest : public testing::UpdateFixture {
 protected:
  stdfs::path install() const { return tmp_.path() / "install" / "velmora"; }

  Options ApplyOptions() {
    Options o = MakeOptions();
    testing::WriteFile(install(), "old program", 0755);
    o.current_executable = [p = install()]() -> base::Result<stdfs::path> { return p; };
    o.host.emit = [this](std::string_view name, std::string_view payload) {
      std::lock_guard<std::mutex> lock(mu_);
      EXPECT_EQ(name, "update:progress");
      events_.push_back(base::json::Parse(payload).value());
      return true;
    };
    o.host.quit = [this] { ++quits_; };
    o.start_helper = [this](const stdfs::path& program, const std::vector<std::string>& args,
                            const stdfs::path& dir, intptr_t install_lock) -> base::Result<int> {
      std::lock_guard<std::mutex> lock(mu_);
      EXPECT_GE(install_lock, 0) << "the helper was not handed the install lock";
      helper_ = program;
      helper_args_ = args;
      helper_dir_ = dir;
      return 1;
    };
    return o;
  }

  std::vector<std::string> Phases() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const auto& e : events_) out.emplace_back(*e.Find("phase")->GetString());
    return out;
  }

  // The file an update downloaded into its own "run-*" folder; empty when none is left.
  stdfs::path Downloaded(const std::string& folder = "v0.6.39") {
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(data() / "updates" / folder, ec)) {
      if (e.path().filename().string().starts_with("run-"))
        return e.path() / "zendro-agent-linux-amd64";
    }
    return {};
  }

  std::mutex mu_;
  std::vector<base::json::Value> events_;
  int quits_ = 0;
  stdfs::path helper_, helper_dir_;
  std::vector<std::string> helper_args_;
};

TEST_F(ApplyTest, HandsAVerifiedDownloadToAPrivateHelperCopy) {
  Offer("v0.6.39", "new program bytes");
  Updater u(ApplyOptions());
  ASSERT_THAT(u.ApplyUpdate(), IsOk());
  EXPECT_EQ(ReadFile(Downloaded()), "new program bytes");
  EXPECT_EQ(Phases(),
            (std::vector<std::string>{"download", "download", "verify", "apply", "done"}));
  for (const auto& e : events_) {
    for (const char* key : {"phase", "received", "total", "percent", "err"}) {
      EXPECT_NE(e.Find(key), nullptr) << key;
    }
  }
  EXPECT_EQ(quits_, 1);
  // The helper is a copy of the running program in a new owner-only folder.
  EXPECT_EQ(ReadFile(helper_), "old program");
#ifdef _WIN32
  EXPECT_EQ(helper_.filename(), "velmora-updater.exe");
#else
  EXPECT_EQ(helper_.filename(), "velmora-updater");
  EXPECT_EQ(desktop::paths::testing::ModeOf(helper_dir_), 0700u);
#endif
  EXPECT_TRUE(helper_dir_.filename().string().starts_with(kHelperFolderPrefix));
  EXPECT_EQ(helper_args_,
            (std::vector<std::string>{
                "--apply-update", "--pkg", Downloaded().string(), "--target", install().string(),
                "--pid", std::to_string(CurrentProcessId()), "--from", "v0.6.38", "--to", "v0.6.39",
                "--sha256", base::crypto::Sha256Hex("new program bytes")}));
  auto status = ReadUpdateApplyStatus(data() / "updates" / "apply-status.json");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->status, "installing");
  EXPECT_EQ(status->target, install().string());
}

TEST_F(ApplyTest, SecondCallWhileRunningFailsAtOnce) {
  server_.On(kManifestPath, Reply::Json(testing::ManifestJson("v0.6.39", server_.Url(kAssetPath), 3,
                                                              base::crypto::Sha256Hex("abc"))));
  server_.On(kAssetPath, {Reply(200).Send("a").Pause(std::chrono::milliseconds(500)).Send("bc"),
                          Reply::Text("abc")});
  Updater u(ApplyOptions());
  auto first = std::async(std::launch::async, [&] { return u.ApplyUpdate(); });
  ASSERT_TRUE(server_.WaitForRequests(2, std::chrono::seconds(10)));
  base::Status second = u.ApplyUpdate();
  ASSERT_THAT(second, Not(IsOk()));
  EXPECT_EQ(second.error().message(), "update: already in progress");
  EXPECT_THAT(first.get(), IsOk());
  EXPECT_THAT(u.ApplyUpdate(), IsOk());
}

#ifndef _WIN32
// The helper here is a shell loop that inherits the lock, which Windows does
// not hand on.
TEST_F(ApplyTest, TwoProcessesNeverUpdateOneInstallTogether) {
  // Two updaters on one data folder stand for two processes (the window and
  // the command line): the install lock is a lock of the file, not of the
  // process. The first one's download is held back half-way.
  server_.On(kManifestPath, Reply::Json(testing::ManifestJson("v0.6.39", server_.Url(kAssetPath), 3,
                                                              base::crypto::Sha256Hex("abc"))));
  server_.On(kAssetPath, {Reply(200).Send("a").Pause(std::chrono::milliseconds(500)).Send("bc"),
                          Reply::Text("abc")});
  // The helper is a real detached process that inherits the lock and lives
  // until told to end.
  const stdfs::path release = tmp_.path() / "release-helper";
  std::mutex pid_mu;
  int helper_pid = 0;
  Options o = ApplyOptions();
  o.start_helper = [&](const stdfs::path&, const std::vector<std::string>&, const stdfs::path& dir,
                       intptr_t install_lock) -> base::Result<int> {
    auto pid = StartDetached(
        "/bin/sh", {"-c", "while [ ! -e '" + release.string() + "' ]; do sleep 0.02; done"}, dir,
        install_lock);
    std::lock_guard<std::mutex> lock(pid_mu);
    if (pid.has_value()) helper_pid = *pid;
    return pid;
  };
  Updater window(o);
  Updater command_line(ApplyOptions());
  auto first = std::async(std::launch::async, [&] { return window.ApplyUpdate(); });
  ASSERT_TRUE(server_.WaitForRequests(2, std::chrono::seconds(10)));
  base::Status second = command_line.ApplyUpdate();
  ASSERT_THAT(second, Not(IsOk()));
  EXPECT_EQ(second.error().message(), "update: already in progress");
  ASSERT_THAT(first.get(), IsOk());
  const stdfs::path verified = Downloaded();
  EXPECT_EQ(ReadFile(verified), "abc");

  // The first update's helper is still installing: the lock is its.
  second = command_line.ApplyUpdate();
  ASSERT_THAT(second, Not(IsOk()));
  EXPECT_EQ(second.error().message(), "update: already in progress");
  EXPECT_EQ(ReadFile(verified), "abc") << "the verified download was touched";

  testing::WriteFile(release, "");
  {
    std::lock_guard<std::mutex> lock(pid_mu);
    ASSERT_GT(helper_pid, 0);
    ASSERT_EQ(::waitpid(helper_pid, nullptr, 0), helper_pid);
  }
  // Each update downloads into a file of its own.
  EXPECT_THAT(command_line.ApplyUpdate(), IsOk());
  EXPECT_EQ(ReadFile(verified), "abc");
  int downloads = 0;
  for (const auto& e : stdfs::directory_iterator(data() / "updates" / "v0.6.39")) {
    EXPECT_TRUE(e.path().filename().string().starts_with("run-")) << e.path();
    ++downloads;
  }
  EXPECT_EQ(downloads, 2);
}
#endif

TEST_F(ApplyTest, ChunkedReplyReportsTheManifestSize) {
  std::string body(300 * 1024, 'x');
  server_.On(kManifestPath, Reply::Json(testing::ManifestJson("v0.6.39", server_.Url(kAssetPath), 0,
                                                              base::crypto::Sha256Hex(body))));
  server_.On(kAssetPath, Reply(200).Send(body.substr(0, 150 * 1024)).Send(body.substr(150 * 1024)));
  Updater u(ApplyOptions());
  ASSERT_THAT(u.ApplyUpdate(), IsOk());
  std::vector<int64_t> totals;
  for (const auto& e : events_) {
    if (e.Find("phase")->GetString() != "download") continue;
    totals.push_back(*e.Find("total")->GetInt64());
    if (e.Find("received")->GetInt64() < static_cast<int64_t>(body.size())) {
      EXPECT_EQ(e.Find("percent")->GetInt64(), 0);
    }
  }
  EXPECT_GE(totals.size(), 2u);
  for (int64_t t : totals) EXPECT_EQ(t, 0);
}

TEST_F(ApplyTest, ProgressAtMostEveryHundredMilliseconds) {
  std::string body(2 << 20, 'y');
  Offer("v0.6.39", body);
  // Each reading of the clock moves it on 40 ms: of every three chunks
  // written, at most one may report.
  auto now = std::chrono::steady_clock::now();
  int readings = 0;
  Options o = ApplyOptions();
  o.steady_now = [&] {
    ++readings;
    return now += std::chrono::milliseconds(40);
  };
  Updater u(o);
  ASSERT_THAT(u.ApplyUpdate(), IsOk());
  int between = 0;
  for (const auto& e : events_) {
    if (e.Find("phase")->GetString() != "download") continue;
    int64_t received = *e.Find("received")->GetInt64();
    EXPECT_EQ(*e.Find("total")->GetInt64(), static_cast<int64_t>(body.size()));
    EXPECT_EQ(*e.Find("percent")->GetInt64(), received * 100 / static_cast<int64_t>(body.size()));
    if (received > 0 && received < static_cast<int64_t>(body.size())) ++between;
  }
  EXPECT_GE(between, 1);
  EXPECT_LE(between, readings / 3 + 1);
}

TEST_F(ApplyTest, UpperCaseDigestMatches) {
  std::string sha = base::crypto::Sha256Hex("bytes");
  for (char& c : sha) c = static_cast<char>(std::toupper(c));
  Offer("v0.6.39", "bytes", sha);
  EXPECT_THAT(Updater(ApplyOptions()).ApplyUpdate(), IsOk());
}

// Only macOS has an "Applications" folder to drag the program into.
TEST(MoveElsewhereAdvice, NamesTheApplicationsFolderOnMacOSAlone) {
#ifdef __APPLE__
  const bool mac = true;
#else
  const bool mac = false;
#endif
  EXPECT_EQ(MoveElsewhereAdvice().find("/Applications") != std::string::npos, mac);
  EXPECT_EQ(MoveElsewhereAdviceZh().find("应用程序") != std::string::npos, mac);
  if (!mac) {
    EXPECT_NE(MoveElsewhereAdvice().find("a folder you can write to"), std::string::npos);
    EXPECT_NE(MoveElsewhereAdviceZh().find("你能写入的文件夹"), std::string::npos);
  }
}

TEST_F(ApplyTest, RefusalsBeforeAnyHelperStarts) {
  struct Case {
    const char* name;
    std::string sha;
    std::function<void()> setup;
    std::function<void(Options&)> adjust;
    std::string want;  // prefix of the error
    std::string want_end = "";
  };
  std::string body = "new program bytes";
  std::string good = base::crypto::Sha256Hex(body);
  std::string bad(64, 'f');
  std::vector<Case> cases = {
      {"digest mismatch", bad, nullptr, nullptr,
       "update: checksum mismatch (got " + good.substr(0, 12) + ", want ffffffffffff)"},
      {"no digest", " ", nullptr, nullptr, "update: manifest has no checksum for linux-amd64"},
      {"longer than announced", good,
       [this] {
         server_.On(kManifestPath,
                    Reply::Json(testing::ManifestJson("v0.6.39", server_.Url(kAssetPath), 5,
                                                      base::crypto::Sha256Hex("new p"))));
       },
       nullptr, "update: download is larger than the expected 5 bytes"},
      {"translocated", good, nullptr,
       [](Options& o) {
         o.current_executable = []() -> base::Result<stdfs::path> {
           return stdfs::path("/private/var/folders/x/AppTranslocation/ABC/d/velmora.app");
         };
       },
       "update: the app is running from a macOS read-only translocation path"},
      {"unwritable folder", good, [this] { testing::WriteFile(tmp_.path() / "plainfile", "x"); },
       [this](Options& o) {
         o.current_executable = [p = tmp_.path() / "plainfile" /
                                     "velmora"]() -> base::Result<stdfs::path> { return p; };
       },
       "update: " + (tmp_.path() / "plainfile").string() + " is not writable (",
       " — " + MoveElsewhereAdvice()},
      {"plain http asset elsewhere", good,
       [this] {
         server_.On(kManifestPath, Reply::Json(testing::ManifestJson(
                                       "v0.6.39", "http://dl.example.test/asset", 17,
                                       base::crypto::Sha256Hex("new program bytes"))));
       },
       nullptr, "update: refusing non-https address http://dl.example.test/asset"},
      {"no update", good, [this] { Offer("v0.6.38", "x"); }, nullptr,
       "update: no update available for this platform"},
      {"installed by the package manager", good, nullptr,
       [this](Options& o) { o.packaged_executable = install(); },
       "update: this copy was installed by the package manager (" + install().string() +
           "); install the new package to update it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::fs::RemoveAll(data()).has_value());
    events_.clear();
    helper_.clear();
    Offer("v0.6.39", body, c.sha);
    if (c.setup) c.setup();
    Options o = ApplyOptions();
    if (c.adjust) c.adjust(o);
    base::Status st = Updater(o).ApplyUpdate();
    ASSERT_THAT(st, Not(IsOk()));
    EXPECT_TRUE(st.error().message().starts_with(c.want)) << st.error().message();
    EXPECT_TRUE(st.error().message().ends_with(c.want_end)) << st.error().message();
    EXPECT_TRUE(helper_.empty());
    EXPECT_EQ(quits_, 0);
    EXPECT_FALSE(stdfs::exists(data() / "updates" / "v0.6.39")) << "a refused download stayed";
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.back().Find("phase")->GetString(), "error");
    EXPECT_EQ(events_.back().Find("err")->GetString(), st.error().message());
  }
}

TEST_F(ApplyTest, VersionWithSlashGetsASafeFolder) {
  Offer("v0.6.39/beta", "bytes");
  ASSERT_THAT(Updater(ApplyOptions()).ApplyUpdate(), IsOk());
  EXPECT_EQ(ReadFile(Downloaded("v0.6.39-beta")), "bytes");
}

TEST_F(ApplyTest, LastUpdateResult) {
  struct Case {
    const char* name;
    UpdateApplyResult written;
    std::string running;
    std::string want_status;
    std::string want_note;
  } cases[] = {
      {"installed, running it",
       {.status = "installed", .to = "v0.6.39"},
       "v0.6.39",
       "installed",
       ""},
      {"installed without v", {.status = "installed", .to = "0.6.39"}, "v0.6.39", "installed", ""},
      {"not applied",
       {.status = "installed", .to = "v0.6.39"},
       "v0.6.38",
       "not-applied",
       "更新已下载（v0.6.39），但当前运行的仍是 "
       "v0.6.38。请完全退出后重新打开应用再试；若仍无效，" +
           MoveElsewhereAdviceZh() + "。"},
      {"not applied with backup",
       {.status = "installed", .to = "v0.6.39", .backup = "/A/velmora.app.old"},
       "v0.6.38",
       "not-applied",
       "更新已下载（v0.6.39），但当前运行的仍是 v0.6.38。 旧版本备份仍在 "
       "/A/velmora.app.old。请完全退出后重新打开应用再试；若仍无效，" +
           MoveElsewhereAdviceZh() + "。"},
      {"failed",
       {.status = "failed", .error = " boom \n"},
       "v0.6.38",
       "failed",
       "上次更新失败：boom"},
      {"interrupted",
       {.status = "installing"},
       "v0.6.38",
       "interrupted",
       "上次更新在替换完成前中断，应用仍是 v0.6.38。可以重新点一次「检查更新」。"},
      {"dev build", {.status = "installed", .to = "v0.6.39"}, "dev-build", "installed", ""},
  };
  Options o = MakeOptions();
  EXPECT_FALSE(Updater(o).GetLastUpdateResult().has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteUpdateApplyStatus(data() / "updates" / "apply-status.json", c.written);
    o.stamps.version = c.running;
    auto r = Updater(o).GetLastUpdateResult();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, c.want_status);
    EXPECT_EQ(r->note, c.want_note);
    EXPECT_EQ(r->current, c.running);
  }
}

}  // namespace
}  // namespace desktop::update
