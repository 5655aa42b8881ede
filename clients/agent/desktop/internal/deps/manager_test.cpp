#include "clients/agent/desktop/internal/deps/manager.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/crypto/sha256.h"
#include "base/fs/utf8_path.h"
#include "base/json/writer.h"
#include "base/process/look_path.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"

namespace desktop::deps {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Answers commands from a handler and records them; probes of programs that
// exist in the test's folder are answered by `versions`.
class ScriptedRunner : public CommandRunner {
 public:
  using Handler = std::function<CommandOutput(const std::vector<std::string>&)>;
  Handler handler;
  std::map<std::string, std::string> versions;  // program base name -> probe output
  std::vector<std::vector<std::string>> installs;

  CommandOutput Run(const base::Context&, const std::vector<std::string>& command,
                    std::chrono::milliseconds) override {
    std::string stem = base::fs::Utf8FromPath(base::fs::PathFromUtf8(command[0]).stem());
    if (command[0].find_first_of("/\\") != std::string::npos) {
      return {versions[stem], std::nullopt};
    }
    installs.push_back(command);
    if (handler) return handler(command);
    return {"", "exec: \"" + command[0] + "\": executable file not found in $PATH"};
  }
};

class CountingRefresher : public PathRefresher {
 public:
  void Refresh() override { ++count; }
  int count = 0;
};

class FakeFetcher : public ScriptFetcher {
 public:
  std::string body;
  std::vector<std::string> urls;
  base::Result<std::string> Fetch(const base::Context&, const std::string& url) override {
    urls.push_back(url);
    return body;
  }
};

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runner_ = std::make_shared<ScriptedRunner>();
    refresher_ = std::make_shared<CountingRefresher>();
    fetcher_ = std::make_shared<FakeFetcher>();
  }

  // Puts a program into the search path (as an installer would).
  void Provide(const std::string& name) {
    fs::path p = bin_.path() / base::fs::PathFromUtf8(name);
#ifdef _WIN32
    p += ".exe";
    std::ofstream(p) << "MZ";
#else
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), 0755);
#endif
  }

  Manager Make(std::string os, std::vector<Dependency> table = Dependencies()) {
    Manager::Options o;
    o.os = std::move(os);
    o.table = std::move(table);
    o.runner = runner_;
    std::string path = bin_.path().string();
    o.look_path = [path](std::string_view n) { return base::process::LookPath(n, path); };
    o.path_refresher = refresher_;
    o.fetcher = fetcher_;
    o.script_sha256 = script_sha256_;
    o.temp_dir = bin_.path();
    return Manager(std::move(o));
  }

  base::testing::ScopedTempDir bin_{"zk_deps"};
  std::shared_ptr<ScriptedRunner> runner_;
  std::shared_ptr<CountingRefresher> refresher_;
  std::shared_ptr<FakeFetcher> fetcher_;
  std::map<std::string, std::string> script_sha256_;
};

TEST_F(ManagerTest, ListOnWindowsWithOnlyNode) {
  Provide("node");
  runner_->versions["node"] = "v20.11.1\nsecond line\n";
  std::vector<Status> list = Make("windows").List();
  EXPECT_EQ(refresher_->count, 1);
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0].id, "node");
  EXPECT_TRUE(list[0].installed);
  EXPECT_EQ(list[0].version, "v20.11.1");
  EXPECT_EQ(list[0].methods, "winget");
  for (size_t i = 1; i < list.size(); ++i) {
    EXPECT_FALSE(list[i].installed) << list[i].id;
    EXPECT_EQ(list[i].version, "") << list[i].id;
  }
  EXPECT_EQ(list[1].methods, "npm 全局安装");
  EXPECT_EQ(list[1].requires_id, "node");
  EXPECT_EQ(list[3].methods, "官方 PowerShell 脚本");
  EXPECT_TRUE(runner_->installs.empty());
}

TEST_F(ManagerTest, InstalledToolReturnsAtOnce) {
  Provide("rg");
  auto r = Make("windows").Install(base::Context::Background(), "ripgrep");
  ASSERT_THAT(r, IsOk());
  EXPECT_TRUE(r->success);
  EXPECT_TRUE(r->installed);
  EXPECT_EQ(r->method, "已安装");
  EXPECT_EQ(r->output, "已安装，无需重复安装。");
  EXPECT_TRUE(runner_->installs.empty());
}

TEST_F(ManagerTest, UnknownId) {
  auto r = Make("windows").Install(base::Context::Background(), "Node");
  ASSERT_THAT(r, Not(IsOk()));
  EXPECT_EQ(r.error().message(), "unknown dependency: Node");
}

TEST_F(ManagerTest, WingetInstallOnWindows) {
  runner_->versions["node"] = "v20.11.1\n";
  runner_->handler = [&](const std::vector<std::string>& cmd) -> CommandOutput {
    Provide("node");
    return {"Found Node.js LTS\nSuccessfully installed\n", std::nullopt};
  };
  auto r = Make("windows").Install(base::Context::Background(), "node");
  ASSERT_THAT(r, IsOk());
  ASSERT_EQ(runner_->installs.size(), 1u);
  EXPECT_EQ(runner_->installs[0],
            (std::vector<std::string>{"winget", "install", "--id", "OpenJS.NodeJS.LTS", "-e",
                                      "--source", "winget", "--accept-source-agreements",
                                      "--accept-package-agreements", "--disable-interactivity"}));
  EXPECT_TRUE(r->success);
  EXPECT_TRUE(r->installed);
  EXPECT_EQ(r->method, "winget");
  EXPECT_EQ(r->output,
            "── winget ──\n$ winget install --id OpenJS.NodeJS.LTS -e --source winget "
            "--accept-source-agreements --accept-package-agreements --disable-interactivity\n"
            "Found Node.js LTS\nSuccessfully installed\n\n✓ Node.js 安装成功（v20.11.1）");
  EXPECT_EQ(refresher_->count, 2);  // before the first detection and after the method
}

TEST_F(ManagerTest, EveryMethodFailingEndsWithTheHint) {
  runner_->handler = [](const std::vector<std::string>&) -> CommandOutput {
    return {"No package found matching input criteria.\n", "exit status 2316632084"};
  };
  const Dependency& python = Dependencies()[2];
  auto r = Make("windows").Install(base::Context::Background(), "python");
  ASSERT_THAT(r, IsOk());
  EXPECT_FALSE(r->success);
  EXPECT_FALSE(r->installed);
  EXPECT_EQ(r->method, "winget");
  EXPECT_EQ(r->output,
            "── winget ──\n$ winget install --id Python.Python.3.13 -e --source winget "
            "--accept-source-agreements --accept-package-agreements --disable-interactivity\n"
            "No package found matching input criteria.\n"
            "\n(exit: exit status 2316632084)\n"
            "\n✗ 安装后仍未检测到，尝试下一方式…\n"
            "\n所有安装方式均未成功。\n" +
                python.hint + "\n");
}

TEST_F(ManagerTest, UndetectableSuccessMovesToTheNextMethod) {
  Dependency tool{.id = "tool", .name = "Tool", .bins = {"tool"}, .version_args = {"--version"}};
  tool.methods = {{"", "first", {"first-installer"}, {}},
                  {"linux", "second", {"second-installer", "x"}, {}},
                  {"windows", "never", {"never"}, {}}};
  runner_->handler = [&](const std::vector<std::string>& cmd) -> CommandOutput {
    if (cmd[0] == "second-installer") Provide("tool");
    return {"ok\n", std::nullopt};
  };
  auto r = Make("linux", {tool}).Install(base::Context::Background(), "tool");
  ASSERT_THAT(r, IsOk());
  EXPECT_TRUE(r->success);
  EXPECT_EQ(r->method, "second");
  EXPECT_EQ(r->output,
            "── first ──\n$ first-installer\nok\n\n✗ 安装后仍未检测到，尝试下一方式…\n"
            "── second ──\n$ second-installer x\nok\n\n✓ Tool 安装成功");
}

TEST_F(ManagerTest, NoMethodForThisSystem) {
  auto r = Make("plan9").Install(base::Context::Background(), "typst");
  ASSERT_THAT(r, IsOk());
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->method, "");
  EXPECT_EQ(r->output, "\n当前系统没有可用的自动安装方式。\n" + Dependencies()[5].hint + "\n");
  EXPECT_TRUE(runner_->installs.empty());
  EXPECT_EQ(ToJson(*r).Find("method"), nullptr);
}

TEST_F(ManagerTest, LongLogKeepsItsEnd) {
  runner_->handler = [](const std::vector<std::string>&) -> CommandOutput {
    return {std::string(20000, 'x'), std::nullopt};
  };
  auto r = Make("linux").Install(base::Context::Background(), "fd");
  ASSERT_THAT(r, IsOk());
  ASSERT_TRUE(r->output.starts_with("…(output truncated)\n"));
  EXPECT_EQ(r->output.size(), kLogTruncatedLine.size() + kMaxLogBytes);
  EXPECT_TRUE(r->output.ends_with("\n所有安装方式均未成功。\n" + Dependencies()[7].hint + "\n"));
}

TEST(TruncateLogTest, KeepsTheLastBytesFromACharacterStart) {
  std::string log(20000, 'a');
  log.replace(20000 - 16384, 1, "z");
  EXPECT_EQ(TruncateLog(log), "…(output truncated)\nz" + std::string(16383, 'a'));
  EXPECT_EQ(TruncateLog(std::string(16384, 'b')), std::string(16384, 'b'));

  std::string wide;
  while (wide.size() < 20000) wide += "汉";  // 3 bytes each; 16384 is not a multiple of 3
  std::string cut = TruncateLog(wide);
  std::string kept = cut.substr(kLogTruncatedLine.size());
  EXPECT_LT(kept.size(), 16384u);
  EXPECT_EQ(kept.size() % 3, 0u);
  EXPECT_TRUE(kept.starts_with("汉"));
}

TEST_F(ManagerTest, ScriptWithoutPinnedDigestIsNotRun) {
  auto r = Make("linux").Install(base::Context::Background(), "officecli");
  ASSERT_THAT(r, IsOk());
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->method, "官方脚本");
  EXPECT_TRUE(fetcher_->urls.empty());
  EXPECT_TRUE(runner_->installs.empty());
  EXPECT_NE(r->output.find("no SHA-256 is pinned"), std::string::npos) << r->output;
  EXPECT_TRUE(r->output.ends_with("\n所有安装方式均未成功。\n" + Dependencies()[3].hint + "\n"));
}

TEST_F(ManagerTest, ScriptRunsFromAPrivateCopyOnlyWhenTheDigestMatches) {
  fetcher_->body = "#!/bin/sh\necho installing officecli\n";
  script_sha256_["officecli"] = base::crypto::Sha256Hex(fetcher_->body);
  runner_->versions["officecli"] = "officecli 1.4.0\n";
  fs::path ran;
  runner_->handler = [&](const std::vector<std::string>& cmd) -> CommandOutput {
    EXPECT_EQ(cmd.size(), 2u);
    EXPECT_EQ(cmd[0], "bash");
    ran = cmd.at(1);
    std::ifstream in(ran);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), fetcher_->body);
#ifndef _WIN32
    struct stat st;
    EXPECT_EQ(::stat(ran.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
    Provide("officecli");
    return {"installing officecli\n", std::nullopt};
  };
  auto r = Make("linux").Install(base::Context::Background(), "officecli");
  ASSERT_THAT(r, IsOk());
  EXPECT_TRUE(r->success) << r->output;
  EXPECT_EQ(r->method, "官方脚本");
  EXPECT_TRUE(
      r->output.ends_with("installing officecli\n\n✓ officecli 安装成功（officecli 1.4.0）"))
      << r->output;
  ASSERT_FALSE(ran.empty());
  EXPECT_FALSE(fs::exists(ran.parent_path())) << "the private copy was left behind";
}

TEST_F(ManagerTest, ScriptWithAnotherDigestIsNotRun) {
  fetcher_->body = "#!/bin/sh\necho tampered\n";
  script_sha256_["officecli"] = base::crypto::Sha256Hex("the reviewed script");
  auto r = Make("darwin").Install(base::Context::Background(), "officecli");
  ASSERT_THAT(r, IsOk());
  EXPECT_FALSE(r->success);
  EXPECT_EQ(fetcher_->urls.size(), 1u);
  EXPECT_TRUE(runner_->installs.empty());
  EXPECT_NE(r->output.find("SHA-256 mismatch"), std::string::npos) << r->output;
}

TEST_F(ManagerTest, PowerShellScriptOnWindowsRunsTheVerifiedFile) {
  fetcher_->body = "Write-Host install";
  script_sha256_["officecli"] = base::crypto::Sha256Hex(fetcher_->body);
  runner_->handler = [](const std::vector<std::string>&) -> CommandOutput {
    return {"", "exit status 1"};
  };
  auto r = Make("windows").Install(base::Context::Background(), "officecli");
  ASSERT_THAT(r, IsOk());
  ASSERT_EQ(runner_->installs.size(), 1u);
  std::vector<std::string> cmd = runner_->installs[0];
  ASSERT_EQ(cmd.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(cmd.begin(), cmd.begin() + 5),
            (std::vector<std::string>{"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass",
                                      "-File"}));
  EXPECT_TRUE(cmd[5].ends_with("install.ps1"));
  EXPECT_EQ(r->method, "官方 PowerShell 脚本");
  EXPECT_NE(r->output.find("\n(exit: exit status 1)\n"), std::string::npos);
}

TEST_F(ManagerTest, LinuxSourceInstallIsPinned) {
  auto r = Make("linux").Install(base::Context::Background(), "pdfcpu");
  ASSERT_THAT(r, IsOk());
  ASSERT_EQ(runner_->installs.size(), 1u);
  EXPECT_EQ(
      runner_->installs[0],
      (std::vector<std::string>{"go", "install", "github.com/pdfcpu/pdfcpu/cmd/pdfcpu@v0.9.1"}));
  EXPECT_EQ(r->method, "go install");
}

TEST(StatusJsonTest, KeysAndOmittedEmptyFields) {
  Status s{.id = "typst",
           .name = "typst",
           .description = "d",
           .installed = false,
           .hint = "h",
           .methods = "brew"};
  base::json::Value v = ToJson(s);
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.AsObject()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "installed", "hint",
                                            "methods"}));
  s.version = "0.12";
  s.requires_id = "node";
  keys.clear();
  base::json::Value full = ToJson(s);
  for (const auto& [k, _] : full.AsObject()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "installed", "version",
                                            "hint", "requires", "methods"}));

  InstallResult r{.success = true, .installed = true, .method = "brew", .output = "log"};
  keys.clear();
  base::json::Value result = ToJson(r);
  for (const auto& [k, _] : result.AsObject()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"success", "installed", "method", "output"}));
  EXPECT_EQ(base::json::Write(ToJson(InstallResult{.output = "x"})),
            R"({"success":false,"installed":false,"output":"x"})");
}

}  // namespace
}  // namespace desktop::deps
