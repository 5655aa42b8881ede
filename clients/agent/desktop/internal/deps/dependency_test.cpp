#include "clients/agent/desktop/internal/deps/dependency.h"

#include <gtest/gtest.h>

#include "clients/agent/desktop/internal/deps/manager.h"

namespace desktop::deps {
namespace {

const Dependency& Find(const std::string& id) {
  for (const Dependency& d : Dependencies()) {
    if (d.id == id) return d;
  }
  ADD_FAILURE() << "no " << id;
  static Dependency none;
  return none;
}

TEST(DependencyTableTest, ToolsProbesAndPrerequisites) {
  std::vector<std::string> ids;
  for (const Dependency& d : Dependencies()) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"node", "anydoc", "python", "officecli", "pdfcpu",
                                           "typst", "ripgrep", "fd"}));
  EXPECT_EQ(Find("python").bins, (std::vector<std::string>{"python", "python3"}));
  EXPECT_EQ(Find("python").check_args,
            (std::vector<std::string>{"-c", "import sys; print(sys.version.split()[0])"}));
  EXPECT_EQ(Find("pdfcpu").version_args, std::vector<std::string>{"version"});
  EXPECT_EQ(Find("ripgrep").bins, std::vector<std::string>{"rg"});
  EXPECT_EQ(Find("ripgrep").name, "ripgrep (rg)");
  EXPECT_EQ(Find("anydoc").requires_id, "node");
  EXPECT_EQ(Find("node").requires_id, "");
  EXPECT_EQ(Find("fd").description,
            "极速文件查找；Agent 的 glob 工具检测到 fd 时走快速路径（默认已内置兜底实现）。");
  EXPECT_EQ(Find("anydoc").hint, "需要 npm（随 Node.js 提供）：npm install -g @firecrawl/anydoc");
}

TEST(DependencyTableTest, MethodLabelsPerSystem) {
  struct Case {
    const char* os;
    std::vector<std::string> labels;  // in table order
  } cases[] = {
      {"windows",
       {"winget", "npm 全局安装", "winget", "官方 PowerShell 脚本", "winget", "winget", "winget",
        "winget"}},
      {"linux", {"brew", "npm 全局安装", "brew", "官方脚本", "go install", "brew", "brew", "brew"}},
      {"darwin",
       {"brew", "npm 全局安装", "brew", "官方脚本", "go install", "brew", "brew", "brew"}},
      {"plan9", {"手动", "npm 全局安装", "手动", "手动", "手动", "手动", "手动", "手动"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const Dependency& d : Dependencies()) got.push_back(MethodLabels(d, c.os));
    EXPECT_EQ(got, c.labels) << c.os;
  }
}

TEST(DependencyTableTest, WingetAndBrewCommands) {
  const InstallMethod& winget = Find("node").methods.at(0);
  EXPECT_EQ(winget.os, "windows");
  EXPECT_EQ(winget.command,
            (std::vector<std::string>{"winget", "install", "--id", "OpenJS.NodeJS.LTS", "-e",
                                      "--source", "winget", "--accept-source-agreements",
                                      "--accept-package-agreements", "--disable-interactivity"}));
  EXPECT_EQ(Find("ripgrep").methods.at(0).command.at(3), "BurntSushi.ripgrep.MSVC");
  EXPECT_EQ(Find("fd").methods.at(0).command.at(3), "sharkdp.fd");
  EXPECT_EQ(Find("typst").methods.at(2).command,
            (std::vector<std::string>{"brew", "install", "typst"}));
}

TEST(DependencyTableTest, NothingDownloadedRunsUnchecked) {
  for (const Dependency& d : Dependencies()) {
    for (const InstallMethod& m : d.methods) {
      for (const std::string& word : m.command) {
        EXPECT_EQ(word.find('|'), std::string::npos) << d.id << ": " << word;
        EXPECT_EQ(word.find("iex"), std::string::npos) << d.id << ": " << word;
        EXPECT_EQ(word.find("curl"), std::string::npos) << d.id << ": " << word;
        EXPECT_EQ(word.find("@latest"), std::string::npos)
            << d.id << ": source installs are pinned";
      }
      if (m.script) {
        EXPECT_EQ(m.script->url.rfind("https://", 0), 0u) << d.id;
      }
    }
  }
}

}  // namespace
}  // namespace desktop::deps
