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

TEST(JoinCmdLinesTest, EveryLineRunsOnCmdsOneLine) {
  struct Case {
    const char* name;
    const char* command;
    const char* want;
  } cases[] = {
      {"one line as it is", "echo a & echo b\r", "echo a & echo b\r"},
      {"lines joined", "cd src\ndir", "cd src&dir"},
      {"crlf", "cd src\r\ndir\r\n", "cd src&dir"},
      // A blank before "&" would end up in the value set or echoed.
      {"each line's text kept", "set X=a \n  echo %X%", "set X=a &  echo %X%"},
      {"blank and empty lines dropped", "\n\necho a\n \t\n\r\necho b\n", "echo a&echo b"},
      {"quoted ampersand stays quoted", "echo \"a & b\"\necho c", "echo \"a & b\"&echo c"},
      {"open quote closed at the line end", "echo \"a\necho b", "echo \"a\"&echo b"},
      {"escaped quote opens nothing", "echo ^\"a\necho b", "echo ^\"a&echo b"},
      {"caret continues the line", "echo a^\nb\necho c", "echo a^b&echo c"},
      // The caret escapes the next line's first character, here a "&".
      {"continued line's first character escaped", "echo a^\n&b", "echo a^&b"},
      {"escaped caret continues nothing", "echo a^^\necho b", "echo a^^&echo b"},
      {"caret inside quotes continues nothing", "echo \"a^\necho b", "echo \"a^\"&echo b"},
      {"caret on the last line kept", "echo a\necho b^", "echo a&echo b^"},
      {"block over lines", "if exist x (\n  echo yes\n  echo sure\n) else (\n  echo no\n)",
       "if exist x (  echo yes&  echo sure) else (  echo no)"},
      // Unbracketed, the next line would run only when the condition holds,
      // or once a round, or be part of the "else".
      {"if and for kept to their line",
       "if exist x echo yes\n@for %i in (a b) do echo %i\nIF/I a==b (\n echo 1\n) ELSE (\n echo "
       "2\n)\necho done",
       "(if exist x echo yes)&(@for %i in (a b) do echo %i)&(IF/I a==b ( echo 1) ELSE ( echo "
       "2))&echo done"},
      {"escaped parenthesis opens no block", "echo ^(\necho b", "echo ^(&echo b"},
      {"pipe at the line end", "dir |\nfind \"x\"", "dir |find \"x\""},
      {"operator at the line end", "mkdir a &&\ncd a", "mkdir a &&cd a"},
      {"comments dropped", "rem one\n@REM two\n:: three\n:label\necho a\nrem\techo b\necho c",
       "echo a&echo c"},
      {"words starting with keywords run as they are", "remove.exe\nreminder\nifconfig\nformat x",
       "remove.exe&reminder&ifconfig&format x"},
      {"nothing left", "rem only\n\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinCmdLines(c.command), c.want) << c.name;
}

}  // namespace
}  // namespace engine::shell
