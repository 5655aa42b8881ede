#include <gtest/gtest.h>

#include "base/fs/remove_all.h"
#include "base/json/reader.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/services/app/update/modes.h"
#include "clients/agent/desktop/services/app/update/test_support.h"
#include "clients/agent/desktop/services/app/update/updater.h"

namespace desktop::update {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;
using testing::UpdateFixture;
namespace stdfs = std::filesystem;
using Reply = base::testing::Reply;

class CheckTest : public UpdateFixture {};

TEST_F(CheckTest, DevBuildSendsNothing) {
  Options o = MakeOptions();
  o.stamps.version = "dev-build";
  Updater u(o);
  auto info = u.CheckForUpdate(true);
  ASSERT_THAT(info, IsOk());
  EXPECT_FALSE(info->has_update);
  EXPECT_EQ(info->notes, "这个构建没有版本戳（本地编译），不参与自动更新");
  EXPECT_FALSE(info->checked_at.empty());
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(stdfs::exists(data() / "update.json"));
}

TEST_F(CheckTest, VersionsAssetsAndSkipping) {
  struct Case {
    const char* name;
    const char* stamp;
    const char* latest;
    const char* skipped;
    bool force;
    const char* asset_key;  // "" for no asset
    const char* url;        // asset url
    bool want;
  } cases[] = {
      {"equal", "v0.6.38", "v0.6.38", "", false, "linux-amd64", "https://x.test/a", false},
      {"newer without v", "v0.6.38", "0.6.39", "", false, "linux-amd64", "https://x.test/a", true},
      {"newer with v", "0.6.38", "v0.6.39", "", false, "linux-amd64", "https://x.test/a", true},
      {"older", "v0.6.38", "v0.6.9", "", false, "linux-amd64", "https://x.test/a", false},
      {"skipped", "v0.6.38", "v0.6.39", "v0.6.39", false, "linux-amd64", "https://x.test/a", false},
      {"skipped but forced", "v0.6.38", "v0.6.39", "v0.6.39", true, "linux-amd64",
       "https://x.test/a", true},
      {"past the skipped", "v0.6.38", "v0.6.40", "v0.6.39", false, "linux-amd64",
       "https://x.test/a", true},
      {"no asset for this platform", "v0.6.38", "v0.6.39", "", false, "windows-amd64",
       "https://x.test/a", false},
      {"blank url", "v0.6.38", "v0.6.39", "", false, "linux-amd64", "  ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::fs::RemoveAll(data()).has_value());
    stdfs::create_directories(data());
    server_.On(kManifestPath,
               Reply::Json(testing::ManifestJson(c.latest, c.url, 10, "ab", c.asset_key)));
    Options o = MakeOptions();
    o.stamps.version = c.stamp;
    Updater u(o);
    if (*c.skipped) {
      ASSERT_TRUE(u.DismissUpdate(c.skipped).has_value());
    }
    auto info = u.CheckForUpdate(c.force);
    ASSERT_THAT(info, IsOk());
    EXPECT_EQ(info->has_update, c.want);
    EXPECT_EQ(info->latest_version, c.latest);
    EXPECT_EQ(info->asset_key, "linux-amd64");
    EXPECT_EQ(info->download_url, std::string(c.asset_key) == "linux-amd64" ? c.url : "");
    EXPECT_FALSE(info->from_cache);
  }
}

TEST_F(CheckTest, OrdinaryChecksShareOneRequestWithinTheCacheLifetime) {
  server_.On(kManifestPath,
             Reply::Json(testing::ManifestJson("v0.6.39", "https://x.test/a", 1, "ab")));
  auto now = std::chrono::steady_clock::now();
  Options o = MakeOptions();
  o.steady_now = [&now] { return now; };
  Updater u(o);
  auto first = u.CheckForUpdate(false);
  now += std::chrono::seconds(600);
  auto second = u.CheckForUpdate(false);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_FALSE(first->from_cache);
  EXPECT_TRUE(second->from_cache);
  EXPECT_EQ(server_.requests(kManifestPath).size(), 1u);
  now += std::chrono::seconds(1);
  auto third = u.CheckForUpdate(false);
  ASSERT_THAT(third, IsOk());
  EXPECT_FALSE(third->from_cache);
  EXPECT_EQ(server_.requests(kManifestPath).size(), 2u);
  auto req = server_.requests(kManifestPath).front();
  EXPECT_EQ(req.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(req.Header("Pragma"), "no-cache");

  // The state file records the fetch.
  UpdateState state = LoadUpdateState(data() / "update.json");
  EXPECT_EQ(state.channel, "release");
  EXPECT_GT(state.last_check, 0);
  ASSERT_TRUE(state.manifest.has_value());
  EXPECT_EQ(state.manifest->version, "v0.6.39");
}

TEST_F(CheckTest, NotFoundFailsAForcedCheckAndFallsBackForAnOrdinaryOne) {
  server_.On(kManifestPath,
             {Reply::Json(testing::ManifestJson("v0.6.39", "https://x.test/a", 1, "ab")),
              Reply::Text("gone", 404)});
  { ASSERT_TRUE(Updater(MakeOptions()).CheckForUpdate(true).has_value()); }
  Updater u(MakeOptions());
  auto forced = u.CheckForUpdate(true);
  ASSERT_THAT(forced, Not(IsOk()));
  EXPECT_EQ(forced.error().message(),
            "update: manifest HTTP 404 (" + server_.Url(kManifestPath) + ")");
  auto ordinary = u.CheckForUpdate(false);
  ASSERT_THAT(ordinary, IsOk());
  EXPECT_TRUE(ordinary->from_cache);
  EXPECT_TRUE(ordinary->has_update);
}

TEST_F(CheckTest, ManifestOverOneMebibyteFailsToDecode) {
  std::string body = testing::ManifestJson("v0.6.39", "https://x.test/a", 1, "ab");
  body.insert(body.size() - 1,
              ",\"pad\":\"" + std::string(kMaxManifestBytes + 1 - body.size() - 9, 'x') + "\"");
  ASSERT_EQ(body.size(), kMaxManifestBytes + 1);
  server_.On(kManifestPath, Reply::Json(body));
  auto info = Updater(MakeOptions()).CheckForUpdate(true);
  ASSERT_THAT(info, Not(IsOk()));
  EXPECT_TRUE(info.error().message().starts_with("update: manifest decode failed: "))
      << info.error().message();

  body.pop_back();
  body.back() = '"';
  body += "}";
  body.erase(body.size() - 3, 1);  // exactly 1 MiB again
  ASSERT_EQ(body.size(), kMaxManifestBytes);
  server_.On(kManifestPath, Reply::Json(body));
  EXPECT_THAT(Updater(MakeOptions()).CheckForUpdate(true), IsOk());
}

TEST_F(CheckTest, StateOfAnotherChannelIsIgnored) {
  UpdateState dev;
  dev.channel = "dev";
  dev.skipped_version = "v0.6.39";
  SaveUpdateState(data() / "update.json", dev);
  server_.On(kManifestPath,
             Reply::Json(testing::ManifestJson("v0.6.39", "https://x.test/a", 1, "ab")));
  auto info = Updater(MakeOptions()).CheckForUpdate(false);
  ASSERT_THAT(info, IsOk());
  EXPECT_TRUE(info->has_update);  // the dev build's skipped version does not count
  EXPECT_EQ(LoadUpdateState(data() / "update.json").channel, "release");
}

TEST_F(CheckTest, PlainHttpOutsideLoopbackIsRefusedBeforeConnecting) {
  Options o = MakeOptions();
  o.stamps.manifest_base = "http://updates.example.test/agent/desktop";
  auto info = Updater(o).CheckForUpdate(true);
  ASSERT_THAT(info, Not(IsOk()));
  EXPECT_EQ(info.error().message(),
            "update: refusing non-https address "
            "http://updates.example.test/agent/desktop/release/latest.json");

  // A redirect to such an address is refused before it is followed.
  server_.On(kManifestPath,
             Reply(302).Header("Location", "http://updates.example.test/latest.json"));
  info = Updater(MakeOptions()).CheckForUpdate(true);
  ASSERT_THAT(info, Not(IsOk()));
  EXPECT_NE(info.error().message().find(
                "update: refusing non-https address http://updates.example.test/latest.json"),
            std::string::npos)
      << info.error().message();
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(CheckTest, PackagedInstallNamesTheNewVersionAndLeavesItToThePackageManager) {
  testing::WriteFile(tmp_.path() / "usr" / "bin" / "zendro-agent", "program", 0755);
  stdfs::create_directories(tmp_.path() / "link");
  // Windows gives links to administrators only: there the case stands for
  // the program itself.
  std::error_code no_links;
  stdfs::create_symlink(tmp_.path() / "usr" / "bin" / "zendro-agent",
                        tmp_.path() / "link" / "zendro-agent", no_links);
  const stdfs::path link = no_links ? tmp_.path() / "usr" / "bin" / "zendro-agent"
                                    : tmp_.path() / "link" / "zendro-agent";
  struct Case {
    const char* name;
    const char* latest;
    stdfs::path running;
    bool packaged;
    bool has_update;
    std::string notes;
  } cases[] = {
      {"packaged, newer", "v0.6.39", tmp_.path() / "usr" / "bin" / "zendro-agent", true, false,
       "新版本 v0.6.39 已发布。这份程序由软件包管理器安装，请安装新的软件包来更新（下载 "
       "zendro-agent_0.6.39_amd64.deb 后执行 sudo apt install "
       "./zendro-agent_0.6.39_amd64.deb）。\n\nfixes"},
      {"packaged, started through a link", "v0.6.39", link, true, false, ""},
      {"packaged, up to date", "v0.6.38", tmp_.path() / "usr" / "bin" / "zendro-agent", true, false,
       "fixes"},
      {"a copy elsewhere", "v0.6.39", tmp_.path() / "home" / "zendro-agent", false, true, "fixes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.On(kManifestPath,
               Reply::Json(testing::ManifestJson(c.latest, "https://x.test/a", 10, "ab")));
    Options o = MakeOptions();
    o.packaged_executable = tmp_.path() / "usr" / "bin" / "zendro-agent";
    o.current_executable = [p = c.running]() -> base::Result<stdfs::path> { return p; };
    Updater u(o);
    EXPECT_EQ(u.IsPackaged(), c.packaged);
    EXPECT_EQ(u.GetVersionInfo().packaged, c.packaged);
    auto info = u.CheckForUpdate(true);
    ASSERT_THAT(info, IsOk());
    EXPECT_EQ(info->has_update, c.has_update);
    EXPECT_EQ(info->latest_version, c.latest);
    if (!c.notes.empty()) {
      EXPECT_EQ(info->notes, c.notes);
    }
  }
}

// What a stream written by the command line holds.
std::string Contents(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

TEST_F(CheckTest, CommandLineOfAPackagedInstallSaysWhyItDoesNotUpdate) {
  stdfs::path exe = tmp_.path() / "usr" / "bin" / "zendro-agent";
  testing::WriteFile(exe, "program", 0755);
  Offer("v0.6.39", "new program");
  Options o = MakeOptions();
  o.packaged_executable = exe;
  o.current_executable = [exe]() -> base::Result<stdfs::path> { return exe; };

  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(RunUpdateCLI({"--update-check"}, o, out, err), 3);
  EXPECT_NE(Contents(out).find("\"hasUpdate\": false"), std::string::npos);
  Contents(err);

  out = std::tmpfile();
  err = std::tmpfile();
  EXPECT_EQ(RunUpdateCLI({"--update-now"}, o, out, err), 1);
  EXPECT_EQ(Contents(out).find("already up to date"), std::string::npos);
  EXPECT_EQ(Contents(err), "update-now: update: this copy was installed by the package manager (" +
                               exe.string() + "); install the new package to update it\n");
  EXPECT_EQ(testing::ReadFile(exe), "program");
  EXPECT_FALSE(stdfs::exists(data() / "updates" / "v0.6.39"));
}

TEST_F(CheckTest, VersionFlagPrintsTheVersionInfo) {
  Options o = MakeOptions();
  o.stamps.commit = "e2fbfc0e";
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(RunVersion(o, out), 0);
  auto json = base::json::Parse(Contents(out));
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(json->Find("version")->GetString(), "v0.6.38");
  EXPECT_EQ(json->Find("commit")->GetString(), "e2fbfc0e");
  EXPECT_EQ(json->Find("manifest")->GetString(), server_.Url(kManifestPath));
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(CheckTest, VersionInfo) {
  Options o = MakeOptions();
  o.stamps.commit = "e2fbfc0e-dirty";
  o.current_executable = []() -> base::Result<stdfs::path> { return stdfs::path("/opt/velmora"); };
  VersionInfo v = Updater(o).GetVersionInfo();
  EXPECT_EQ(v.version, "v0.6.38");
  EXPECT_EQ(v.commit, "e2fbfc0e-dirty");
#ifdef _WIN32
  EXPECT_EQ(v.os, "windows");
#else
  EXPECT_EQ(v.os, "linux");
#endif
  EXPECT_EQ(v.arch, "amd64");
  EXPECT_EQ(v.manifest, server_.Url(kManifestPath));
  EXPECT_EQ(v.executable, "/opt/velmora");
  EXPECT_FALSE(v.packaged);
  EXPECT_EQ(v.ToJson().Find("packaged")->GetBool(), false);
}

}  // namespace
}  // namespace desktop::update
