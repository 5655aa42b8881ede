#include "clients/agent/desktop/services/app/appmenu/appmenu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "base/fs/utf8_path.h"
#include "base/testing/temp_dir.h"

namespace desktop::services::appmenu {
namespace {

namespace fs = std::filesystem;

class AppMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = root.path() / "home" / "user";
    fs::create_directories(home);
  }

  MenuEnv Env(std::map<std::string, std::string> vars) {
    vars.emplace("HOME", home.string());
    // Hermetic: the machine's own /usr/share is never looked at.
    vars.emplace("XDG_DATA_DIRS", (root.path() / "none").string() + ":" + system().string());
    auto env = MenuEnvFromOS([&](const std::string& n) -> std::optional<std::string> {
      auto it = vars.find(n);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_TRUE(env.has_value());
    return *env;
  }

  void WriteEntry(const std::string& text) {
    fs::create_directories(home / ".local/share/applications");
    std::ofstream(home / ".local/share/applications" / kEntryFileName) << text;
  }

  fs::path system() const { return root.path() / "system" / "share"; }

  base::testing::ScopedTempDir root{"appmenu"};
  fs::path home;
};

TEST_F(AppMenuTest, ExecutablePlaces) {
  struct Case {
    fs::path exe;
    bool is_volatile;
  };
  MenuEnv env = Env({{"TMPDIR", (root.path() / "systmp").string()}});
  for (const Case& c : std::initializer_list<Case>{
           {home / "Downloads" / "zendro", true},
           {home / base::fs::PathFromUtf8("下载") / "a" / "zendro", true},
           {home / base::fs::PathFromUtf8("桌面") / "zendro", true},
           {home / "tmp" / "zendro", true},
           // The test home lies under /tmp, so /tmp itself never counts here.
           {"/tmp/x/zendro", false},
           {root.path() / "systmp" / "zendro", true},
           {home / "apps" / "zendro", false},
           {home / "Downloadsx" / "zendro", false},
           {"/opt/zendro/zendro", false}}) {
    AppMenuStatus s = env.Status(c.exe, true);
    EXPECT_EQ(s.is_volatile, c.is_volatile) << c.exe;
    EXPECT_EQ(s.current, c.exe.string());
    EXPECT_EQ(s.target,
              c.is_volatile ? (home / ".local/bin/zendro-agent").string() : c.exe.string())
        << c.exe;
    EXPECT_FALSE(s.installed);
    EXPECT_EQ(s.entry_path, (home / ".local/share/applications/zendro-agent.desktop").string());
  }
}

TEST_F(AppMenuTest, TemporaryFolderHoldingHomeNeverCounts) {
  MenuEnv env = Env({{"TMPDIR", root.path().string()}});  // home lies inside it
  EXPECT_FALSE(env.IsVolatile(home / "apps" / "zendro"));
  EXPECT_TRUE(env.IsVolatile(home / "Downloads" / "zendro"));
}

TEST_F(AppMenuTest, BlankDataHomeIsTheDefault) {
  EXPECT_EQ(Env({{"XDG_DATA_HOME", "  \t"}}).data_home, home / ".local/share");
  EXPECT_EQ(Env({{"XDG_DATA_HOME", " /x/share "}}).data_home, fs::path("/x/share"));
  auto none = MenuEnvFromOS([](const std::string&) { return std::optional<std::string>(""); });
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message().rfind("cannot locate the home directory: ", 0), 0u);
}

TEST_F(AppMenuTest, ReadsExecLines) {
  struct Case {
    std::string text;
    std::string exec;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"[Desktop Entry]\nExec=\"/opt/my \\\"app\\\"/run\"\n", "/opt/my \"app\"/run"},
           {"[Desktop Entry]\nExec=  /usr/bin/app  \nExec=/second\n", "/usr/bin/app"},
           {"[Desktop Entry]\nName=x\n", ""},
           {"[Desktop Entry]\nExec=\"C:\\\\x\"\n", "C:\\x"}}) {
    WriteEntry(c.text);
    EXPECT_EQ(ReadEntryExec(home / ".local/share/applications" / kEntryFileName), c.exec) << c.text;
  }
  EXPECT_EQ(ReadEntryExec(root.path() / "missing.desktop"), "");
}

TEST_F(AppMenuTest, InstallCopiesAndWritesAnEntryThatReadsBack) {
  bool validate = std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0;
  for (std::string name :
       {"zen dro", "q\"uote", "dol$lar", "back`tick", "back\\slash", "per%cent"}) {
    fs::path dir = home / "Downloads" / name;
    fs::create_directories(dir);
    fs::path exe = dir / "zendro";
    std::ofstream(exe) << "binary";
    MenuEnv env = Env({});
    auto status = InstallToAppMenu(env, exe, "PNG");
    ASSERT_TRUE(status.has_value()) << status.error().message();
    fs::path target = home / ".local/bin/zendro-agent";
    EXPECT_TRUE(status->installed);
    EXPECT_EQ(status->exec, target.string());
    std::ifstream copied(target);
    std::string bytes((std::istreambuf_iterator<char>(copied)), {});
    EXPECT_EQ(bytes, "binary");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // The entry line itself, for a target holding the odd character.
    fs::path odd = home / "apps" / name / "zendro";
    fs::create_directories(odd.parent_path());
    std::ofstream(odd) << "binary";
    auto in_place = InstallToAppMenu(env, odd, "");
    ASSERT_TRUE(in_place.has_value());
    EXPECT_EQ(in_place->exec, odd.string()) << name;
    if (validate) {
      std::string cmd = "desktop-file-validate '" + env.EntryPath().string() + "' >&2";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << name;
    }
  }
}

TEST_F(AppMenuTest, PackagedEntryCountsForTheCopyItStarts) {
  fs::path packaged = root.path() / "system" / "bin" / "zendro-agent";
  fs::create_directories(system() / "applications");
  std::ofstream(system() / "applications" / kEntryFileName)
      << DesktopEntryText(packaged.string(), IconPathUnder(system()).string());
  MenuEnv env = Env({});
  AppMenuStatus own = env.Status(packaged, true);
  EXPECT_TRUE(own.installed);
  EXPECT_EQ(own.entry_path, (system() / "applications" / kEntryFileName).string());
  EXPECT_EQ(own.exec, packaged.string());

  // Another copy is not what that entry starts; the user's own entry wins.
  AppMenuStatus other = env.Status(home / "apps" / "zendro", true);
  EXPECT_FALSE(other.installed);
  EXPECT_EQ(other.entry_path, env.EntryPath().string());
  WriteEntry(DesktopEntryText("/elsewhere/zendro", ""));
  AppMenuStatus user = env.Status(packaged, true);
  EXPECT_EQ(user.entry_path, env.EntryPath().string());
  EXPECT_EQ(user.exec, "/elsewhere/zendro");
}

TEST_F(AppMenuTest, StatusJson) {
  AppMenuStatus s{.supported = true, .entry_path = "/e", .is_volatile = true};
  EXPECT_EQ(s.ToJson(),
            R"({"supported":true,"installed":false,"entryPath":"/e","exec":"","current":"",)"
            R"("target":"","volatile":true,"detail":""})");
}

}  // namespace
}  // namespace desktop::services::appmenu
