#include "clients/agent/desktop/services/app/autostart/xdg_autostart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "base/process/process.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/services/app/appmenu/appmenu.h"

namespace desktop::services::autostart {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class XdgAutostartTest : public ::testing::Test {
 protected:
  XdgAutostart Manager(std::map<std::string, std::string> vars, fs::path exe) {
    XdgAutostartOptions options;
    options.get_env = [vars](const std::string& n) -> std::optional<std::string> {
      auto it = vars.find(n);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    options.executable = [exe]() -> base::Result<fs::path> { return exe; };
    return XdgAutostart(std::move(options));
  }

  // desktop-file-validate's verdict on the file: "" when it passes.
  static std::string Validate(const fs::path& path) {
    base::process::Options run;
    run.program = "desktop-file-validate";
    run.args = {path.string()};
    run.merge_output = true;
    auto done = base::process::Run(base::Context::Background(), run);
    if (!done.has_value()) return "cannot run desktop-file-validate: " + done.error().message();
    if (done->exit_code != 0 || !done->stdout_buffer.Text().empty())
      return "exit " + std::to_string(done->exit_code) + ": " + done->stdout_buffer.Text();
    return "";
  }

  // The entry's Exec line, "" when it has none.
  static std::string ExecLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with("Exec=")) return line;
    }
    return "";
  }

  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  base::testing::ScopedTempDir tmp_;
};

TEST_F(XdgAutostartTest, EnableWritesAValidEntryThatReadsBackAndDisableRemovesIt) {
  fs::path home = tmp_.Path("home");
  struct Case {
    std::string label;
    std::map<std::string, std::string> vars;
    fs::path expected_dir;
    fs::path exe;
  };
  const Case cases[] = {
      {"config home set",
       {{"HOME", home}, {"XDG_CONFIG_HOME", tmp_.Path("cfg")}},
       tmp_.Path("cfg") / "autostart",
       "/opt/zendro/zendro-agent"},
      {"config home unset",
       {{"HOME", home}},
       home / ".config" / "autostart",
       "/home/u/My Apps/zendro agent"},
      // A relative XDG_CONFIG_HOME is not a valid base folder.
      {"config home relative",
       {{"HOME", home}, {"XDG_CONFIG_HOME", "rel/cfg"}},
       home / ".config" / "autostart",
       R"(/tmp/a "b" $c `d` \e 50%/run;x)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    XdgAutostart manager = Manager(c.vars, c.exe);
    fs::path entry = c.expected_dir / kEntryFileName;
    auto before = manager.Status();
    ASSERT_TRUE(before.has_value()) << before.error().message();
    EXPECT_FALSE(before->enabled);
    EXPECT_EQ(before->location, entry.string());

    ASSERT_THAT(manager.Enable(), base::testing::IsOk());
    EXPECT_EQ(Validate(entry), "");
    EXPECT_EQ(ExecLine(entry), appmenu::EntryExecLine(c.exe.string()) + " --autostart")
        << "the Exec line starts the executable as a start at login";
    EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    auto after = manager.Status();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->enabled);
    EXPECT_EQ(after->location, entry.string());

    ASSERT_THAT(manager.Enable(), base::testing::IsOk()) << "enabling twice rewrites the entry";
    ASSERT_THAT(manager.Disable(), base::testing::IsOk());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(manager.Status()->enabled);
    EXPECT_THAT(manager.Disable(), base::testing::IsOk()) << "an absent entry is no error";
  }
}

TEST_F(XdgAutostartTest, AnEntrySwitchedOffByEitherMarkIsOff) {
  XdgAutostart manager = Manager({{"HOME", tmp_.path()}}, "/usr/bin/zendro");
  const fs::path entry = *manager.EntryPath();
  const std::string ours = *AutostartEntry(kEntryName, "/usr/bin/zendro");
  struct Case {
    std::string label;
    std::optional<std::string> text;
    bool enabled;
  };
  const Case cases[] = {
      {"no entry", std::nullopt, false},
      {"the program's own entry", ours, true},
      {"marked hidden", ours + "Hidden=true\n", false},
      {"switched off in the desktop's startup settings",
       "[Desktop Entry]\nType=Application\nName=ZENDRO Agent\nExec=zendro\n"
       "X-GNOME-Autostart-enabled=false\n",
       false},
      {"written with blanks and as a number",
       "[Desktop Entry]\nExec=zendro\nX-GNOME-Autostart-enabled = 0\n", false},
      {"the last of two lines wins", ours + "Hidden=true\nHidden=false\n", true},
      {"a mark in another group counts for nothing",
       ours + "[Desktop Action Quit]\nHidden=true\nX-GNOME-Autostart-enabled=false\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(entry);
    if (c.text) Write(entry, *c.text);
    auto state = manager.Status();
    ASSERT_TRUE(state.has_value()) << state.error().message();
    EXPECT_EQ(state->enabled, c.enabled);
  }
}

// An entry as the user's desktop leaves it: switched off in its startup
// settings, with a delay, the desktops it runs in and a comment of the user's.
const char kUsersEntry[] =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=ZENDRO Agent\n"
    "Name[zh_CN]=学习助手\n"
    "# after the network is up\n"
    "X-GNOME-Autostart-Delay=30\n"
    "Exec=\"/opt/old/zendro-agent\" --autostart\n"
    "OnlyShowIn=GNOME;XFCE;\n"
    "X-GNOME-Autostart-enabled=false\n";

TEST_F(XdgAutostartTest, SwitchingKeepsTheUsersKeysAndLines) {
  const fs::path exe = "/home/u/My Apps/zendro agent";
  XdgAutostart manager = Manager({{"HOME", tmp_.path()}}, exe);
  const fs::path entry = *manager.EntryPath();
  const std::string exec = appmenu::EntryExecLine(exe.string()) + " --autostart";
  struct Case {
    std::string label;
    std::string before;
    bool enable;
    std::optional<std::string> after;  // nothing: the file is gone
  };
  const Case cases[] = {
      {"on: the program's keys are written, both marks cleared, the rest kept",
       std::string(kUsersEntry) + "Hidden=true\n", true,
       "[Desktop Entry]\nType=Application\nName=ZENDRO Agent\nName[zh_CN]=学习助手\n"
       "# after the network is up\nX-GNOME-Autostart-Delay=30\n" +
           exec +
           "\nOnlyShowIn=GNOME;XFCE;\nX-GNOME-Autostart-enabled=true\nHidden=false\n"
           "Version=1.0\nTerminal=false\n"},
      {"on: another group stays as it is",
       "[Desktop Entry]\nExec=x\nHidden=true\n\n[X-Notes]\nExec=q\nHidden=true\n", true,
       "[Desktop Entry]\n" + exec +
           "\nHidden=false\nType=Application\nVersion=1.0\nName=ZENDRO Agent\nTerminal=false\n"
           "X-GNOME-Autostart-enabled=true\n\n[X-Notes]\nExec=q\nHidden=true\n"},
      {"off: the user's entry is kept and marked deleted", kUsersEntry, false,
       std::string(kUsersEntry) + "Hidden=true\n"},
      {"off: an entry of the program's keys alone goes",
       *AutostartEntry(kEntryName, exe) + "Hidden=false\n", false, std::nullopt},
      {"off: so does one the desktop switched off",
       "[Desktop Entry]\nType=Application\nName=ZENDRO Agent\n\n" + exec +
           "\nX-GNOME-Autostart-enabled=false\n",
       false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Write(entry, c.before);
    ASSERT_THAT(c.enable ? manager.Enable() : manager.Disable(), base::testing::IsOk());
    EXPECT_EQ(manager.Status()->enabled, c.enable);
    if (!c.after) {
      EXPECT_FALSE(fs::exists(entry));
      continue;
    }
    EXPECT_EQ(Read(entry), *c.after);
    EXPECT_EQ(Validate(entry), "");
  }
}

TEST_F(XdgAutostartTest, OffAndOnAgainBringsTheUsersKeysBack) {
  const fs::path exe = "/opt/old/zendro-agent";
  XdgAutostart manager = Manager({{"HOME", tmp_.path()}}, exe);
  const fs::path entry = *manager.EntryPath();
  Write(entry, kUsersEntry);
  ASSERT_THAT(manager.Enable(), base::testing::IsOk());
  ASSERT_THAT(manager.Disable(), base::testing::IsOk());
  EXPECT_FALSE(manager.Status()->enabled);
  ASSERT_THAT(manager.Enable(), base::testing::IsOk());
  EXPECT_TRUE(manager.Status()->enabled);
  const std::string text = Read(entry);
  for (const char* line : {"X-GNOME-Autostart-Delay=30\n", "OnlyShowIn=GNOME;XFCE;\n",
                           "# after the network is up\n", "Name[zh_CN]=学习助手\n"})
    EXPECT_THAT(text, HasSubstr(line));
}

TEST_F(XdgAutostartTest, RefreshAddsTheLoginArgumentToThisProgramsOldEntryOnly) {
  const fs::path exe = "/home/u/My Apps/zendro agent";
  XdgAutostart manager = Manager({{"HOME", tmp_.path()}}, exe);
  const fs::path entry = *manager.EntryPath();
  // What an earlier version wrote: the executable alone.
  const std::string old_exec = appmenu::EntryExecLine(exe.string());
  const std::string new_exec = old_exec + " --autostart";
  const std::string old_entry =
      "[Desktop Entry]\nType=Application\nVersion=1.0\nName=ZENDRO Agent\n" + old_exec +
      "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  const std::string current = *AutostartEntry(kEntryName, exe);
  // The user's entry over an earlier version's Exec line.
  std::string users_old = kUsersEntry;
  users_old.replace(users_old.find("Exec="), users_old.find("OnlyShowIn") - users_old.find("Exec="),
                    old_exec + "\n");
  std::string users_new = kUsersEntry;
  users_new.replace(users_new.find("Exec="), users_new.find("OnlyShowIn") - users_new.find("Exec="),
                    new_exec + "\n");
  struct Case {
    std::string label;
    std::optional<std::string> before;
    std::optional<std::string> after;
    bool enabled;
  };
  const Case cases[] = {
      {"none stays none", std::nullopt, std::nullopt, false},
      {"an earlier version's entry starts this program at login", old_entry, current, true},
      {"another copy's entry stays",
       "[Desktop Entry]\nType=Application\nName=ZENDRO Agent\nExec=\"/opt/other/zendro-agent\"\n",
       "[Desktop Entry]\nType=Application\nName=ZENDRO Agent\nExec=\"/opt/other/zendro-agent\"\n",
       true},
      // Switched off in the session's settings: only the Exec line changes,
      // so that the entry stays off.
      {"a hidden entry stays hidden", old_entry + "Hidden=true\n", current + "Hidden=true\n",
       false},
      {"an entry switched off in the desktop keeps it and the user's keys", users_old, users_new,
       false},
      {"the current entry stays", current, current, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(entry);
    if (c.before) Write(entry, *c.before);
    ASSERT_THAT(manager.Refresh(), base::testing::IsOk());
    EXPECT_EQ(manager.Status()->enabled, c.enabled);
    if (!c.after) {
      EXPECT_FALSE(fs::exists(entry));
      continue;
    }
    EXPECT_EQ(Read(entry), *c.after);
  }
}

TEST_F(XdgAutostartTest, RefusesWhatAnExecLineCannotCarry) {
  for (const std::string exe : {"/tmp/a\nb", "/tmp/a\tb", "relative/zendro"}) {
    XdgAutostart manager = Manager({{"HOME", tmp_.path()}}, exe);
    auto status = manager.Enable();
    ASSERT_FALSE(status.has_value()) << exe;
    EXPECT_FALSE(fs::exists(*manager.EntryPath()));
  }
  XdgAutostart no_home = Manager({}, "/usr/bin/zendro");
  EXPECT_FALSE(no_home.Status().has_value());
  EXPECT_THAT(no_home.Enable().error().message(), HasSubstr("HOME"));
}

}  // namespace
}  // namespace desktop::services::autostart
