#include "clients/agent/desktop/internal/deps/search_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/fs/utf8_path.h"

namespace desktop::deps {
namespace {

std::string Fixture(const std::string& name) {
  // Tests run in their package's folder.
  std::filesystem::path dir = "testdata";
  std::ifstream in(dir / base::fs::PathFromUtf8(name), std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A pretend Windows environment and registry tool.
class FakeWindows : public CommandRunner {
 public:
  std::map<std::string, std::string> env;
  std::map<std::string, CommandOutput> replies;  // registry key -> reply
  std::vector<std::vector<std::string>> calls;
  bool has_reg_exe = true;

  CommandOutput Run(const base::Context&, const std::vector<std::string>& command,
                    std::chrono::milliseconds) override {
    calls.push_back(command);
    auto it = replies.find(command.at(2));
    if (it == replies.end()) return {Fixture("reg_missing.txt"), "exit status 1"};
    return it->second;
  }

  GetEnvFunc Getenv() {
    return [this](const std::string& n) -> std::optional<std::string> {
      auto it = env.find(n);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  }

  RegistryPathRefresher Refresher() {
    return RegistryPathRefresher({
        .runner = this,
        .getenv = Getenv(),
        .setenv = [this](const std::string& n, const std::string& v) { env[n] = v; },
        .is_file =
            [this](const std::string& p) {
              return has_reg_exe && p == "C:\\Windows\\System32\\reg.exe";
            },
    });
  }
};

TEST(ParseRegQueryValueTest, CapturedOutputs) {
  EXPECT_EQ(ParseRegQueryValue(Fixture("reg_user_path.txt")),
            "%USERPROFILE%\\AppData\\Local\\Microsoft\\WindowsApps;C:\\Tools\\bin\\;"
            "%USERPROFILE%\\go\\bin;");
  EXPECT_EQ(ParseRegQueryValue(Fixture("reg_user_path_sz.txt")), "D:\\bin");
  EXPECT_EQ(ParseRegQueryValue(Fixture("reg_missing.txt")), "");
  EXPECT_EQ(ParseRegQueryValue("    Path    REG_SZ    \r\n    Path    REG_SZ    E:\\x\r\n"),
            "E:\\x");
}

TEST(ExpandEnvReferencesTest, Table) {
  std::map<std::string, std::string> env = {{"SystemRoot", "C:\\Windows"}, {"A", "1"}};
  GetEnvFunc get = [&](const std::string& n) -> std::optional<std::string> {
    auto it = env.find(n);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%SystemRoot%\\system32", "C:\\Windows\\system32"},
      {"%UNSET%\\bin", "%UNSET%\\bin"},
      {"%A%%A%", "11"},
      {"100%", "100%"},
      {"%%A%", "%1"},
      {"%UNSET%A%", "%UNSET%A%"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEnvReferences(c.in, get), c.out) << c.in;
}

TEST(MergeSearchPathTest, Table) {
  // Folders compare without case and trailing separators.
  EXPECT_EQ(MergeSearchPath({"C:\\Tools\\bin\\"}, "c:\\tools\\bin"), std::nullopt);
  EXPECT_EQ(MergeSearchPath({"D:\\new", "", "d:\\NEW\\", "C:\\old"}, "C:\\old;C:\\x"),
            "D:\\new;C:\\old;C:\\x");
  EXPECT_EQ(MergeSearchPath({}, "C:\\x"), std::nullopt);
  EXPECT_EQ(MergeSearchPath({"C:\\a"}, ""), "C:\\a");
}

TEST(NormalizeDirTest, TrailingSeparatorsAndCase) {
  EXPECT_EQ(NormalizeDir("C:\\Tools\\Bin\\/\\"), "c:\\tools\\bin");
  EXPECT_EQ(NormalizeDir("\\"), "");
}

TEST(RegExeTest, SystemRootOrSearchPath) {
  FakeWindows w;
  w.env["SystemRoot"] = "C:\\Windows";
  auto is_file = [&](const std::string& p) { return p == "C:\\Windows\\System32\\reg.exe"; };
  EXPECT_EQ(RegExe(w.Getenv(), is_file), "C:\\Windows\\System32\\reg.exe");
  EXPECT_EQ(RegExe(w.Getenv(), [](const std::string&) { return false; }), "reg");
  w.env.clear();
  EXPECT_EQ(RegExe(w.Getenv(), is_file), "reg");
}

TEST(RegistryPathRefresherTest, NewFoldersGoInFrontUserFirst) {
  FakeWindows w;
  w.env = {{"SystemRoot", "C:\\Windows"},
           {"USERPROFILE", "C:\\Users\\li"},
           {"PATH", "C:\\Windows\\system32;C:\\Windows;c:\\tools\\bin;C:\\Users\\li\\go\\bin"}};
  w.replies[std::string(kUserEnvironmentKey)] = {Fixture("reg_user_path.txt"), std::nullopt};
  w.replies[std::string(kMachineEnvironmentKey)] = {Fixture("reg_machine_path.txt"), std::nullopt};
  w.Refresher().Refresh();
  EXPECT_EQ(w.env["PATH"],
            "C:\\Users\\li\\AppData\\Local\\Microsoft\\WindowsApps;"
            "C:\\Windows\\System32\\Wbem;C:\\Program Files\\nodejs\\;C:\\Program Files\\Git\\cmd;"
            "C:\\Windows\\system32;C:\\Windows;c:\\tools\\bin;C:\\Users\\li\\go\\bin");
  ASSERT_EQ(w.calls.size(), 2u);
  EXPECT_EQ(w.calls[0], (std::vector<std::string>{"C:\\Windows\\System32\\reg.exe", "query",
                                                  "HKCU\\Environment", "/v", "Path"}));
  EXPECT_EQ(w.calls[1][2],
            "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
}

TEST(RegistryPathRefresherTest, FailedQueriesLeavePathAlone) {
  FakeWindows w;
  w.has_reg_exe = false;
  w.env = {{"PATH", "C:\\x"}};
  w.Refresher().Refresh();
  EXPECT_EQ(w.env["PATH"], "C:\\x");
  ASSERT_EQ(w.calls.size(), 2u);
  EXPECT_EQ(w.calls[0][0], "reg");

  // A failed run gives no entries even when it printed a value.
  w.replies[std::string(kUserEnvironmentKey)] = {Fixture("reg_user_path_sz.txt"), "exit status 1"};
  w.Refresher().Refresh();
  EXPECT_EQ(w.env["PATH"], "C:\\x");
}

TEST(RegistryPathRefresherTest, MachineOnlyValueIsUsed) {
  FakeWindows w;
  w.env = {{"PATH", "C:\\x"}};
  w.replies[std::string(kMachineEnvironmentKey)] = {Fixture("reg_user_path_sz.txt"), std::nullopt};
  w.Refresher().Refresh();
  EXPECT_EQ(w.env["PATH"], "D:\\bin;C:\\x");
  w.Refresher().Refresh();  // a second refresh adds nothing
  EXPECT_EQ(w.env["PATH"], "D:\\bin;C:\\x");
}

}  // namespace
}  // namespace desktop::deps
