#include "engine/shell/windows_shell.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace engine::shell {
namespace {

// A pretend Windows machine: files that exist, environment and search path.
struct FakeWindows {
  std::set<std::string> files;
  std::map<std::string, std::string> env;
  std::optional<std::string> path_bash;

  WindowsShellLookup Lookup() {
    return {
        .is_file = [this](const std::string& p) { return files.count(p) > 0; },
        .getenv = [this](const std::string& n) -> std::optional<std::string> {
          auto it = env.find(n);
          if (it == env.end()) return std::nullopt;
          return it->second;
        },
        .look_path = [this](const std::string& n) -> std::optional<std::string> {
          return n == "bash" ? path_bash : std::nullopt;
        },
    };
  }
};

TEST(WindowsShellTest, InstallFoldersInOrder) {
  FakeWindows w;
  w.files = {"C:\\Program Files (x86)\\Git\\bin\\bash.exe",
             "C:\\Program Files\\Git\\usr\\bin\\bash.exe"};
  Shell s = ResolveWindowsShell(w.Lookup());
  EXPECT_EQ(s.path, "C:\\Program Files\\Git\\usr\\bin\\bash.exe");
  EXPECT_EQ(s.args, std::vector<std::string>{"-c"});
  EXPECT_TRUE(s.is_bash);
  EXPECT_EQ(s.Name(), "bash");
}

TEST(WindowsShellTest, UserLocalInstallIsFound) {
  FakeWindows w;
  w.env["LOCALAPPDATA"] = "C:\\Users\\li\\AppData\\Local";
  w.files = {"C:\\Users\\li\\AppData\\Local\\Programs\\Git\\bin\\bash.exe"};
  EXPECT_EQ(FindWindowsBash(w.Lookup()),
            "C:\\Users\\li\\AppData\\Local\\Programs\\Git\\bin\\bash.exe");
}

TEST(WindowsShellTest, UnsetLocalAppDataDoesNotLookRelativeToTheCurrentFolder) {
  FakeWindows w;
  w.files = {"\\Programs\\Git\\bin\\bash.exe", "Programs\\Git\\bin\\bash.exe"};
  EXPECT_EQ(FindWindowsBash(w.Lookup()), std::nullopt);
}

TEST(WindowsShellTest, OnlyTheWslStubOnThePathGivesCmd) {
  FakeWindows w;
  w.path_bash = "C:\\WINDOWS\\System32\\bash.exe";
  Shell s = ResolveWindowsShell(w.Lookup());
  EXPECT_EQ(s.path, "cmd");
  EXPECT_EQ(s.args, (std::vector<std::string>{"/S", "/C"}));
  EXPECT_FALSE(s.is_bash);
  EXPECT_EQ(s.Name(), "cmd");
}

TEST(WindowsShellTest, OtherBashOnThePathCounts) {
  FakeWindows w;
  w.path_bash = "D:\\tools\\msys64\\usr\\bin\\bash.exe";
  Shell s = ResolveWindowsShell(w.Lookup());
  EXPECT_EQ(s.path, "D:\\tools\\msys64\\usr\\bin\\bash.exe");
  EXPECT_TRUE(s.is_bash);
}

TEST(WindowsShellTest, WslStubFolders) {
  struct Case {
    const char* path;
    bool stub;
  } cases[] = {
      {"C:\\Windows\\System32\\bash.exe", true},
      {"C:\\WINDOWS\\Sysnative\\bash.exe", true},
      {"C:\\Users\\li\\AppData\\Local\\Microsoft\\WindowsApps\\bash.exe", true},
      {"C:/Windows/System32/bash.exe", true},
      {"C:\\Program Files\\Git\\bin\\bash.exe", false},
      {"bash.exe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWslStub(c.path), c.stub) << c.path;
}

TEST(ShellNameTest, BaseNameWithoutExe) {
  EXPECT_EQ((Shell{"C:\\Windows\\system32\\cmd.exe", {"/C"}, false}).Name(), "cmd");
  EXPECT_EQ((Shell{"cmd", {"/C"}, false}).Name(), "cmd");
  EXPECT_EQ((Shell{"/bin/sh", {"-c"}, false}).Name(), "sh");
  EXPECT_EQ((Shell{"/usr/bin/whatever", {"-c"}, true}).Name(), "bash");
}

}  // namespace
}  // namespace engine::shell
