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

TEST_F(XdgAutostartTest, HiddenEntryCountsAsOff) {
  XdgAutostart manager = Manager({{"HOME", tmp_.path()}}, "/usr/bin/zendro");
  ASSERT_THAT(manager.Enable(), base::testing::IsOk());
  fs::path entry = *manager.EntryPath();
  std::ofstream(entry, std::ios::app) << "Hidden=true\n";
  EXPECT_FALSE(manager.Status()->enabled);
}

TEST_F(XdgAutostartTest, RefreshAddsTheLoginArgumentToThisProgramsOldEntryOnly) {
  const fs::path exe = "/home/u/My Apps/zendro agent";
  XdgAutostart manager = Manager({{"HOME", tmp_.path()}}, exe);
  const fs::path entry = *manager.EntryPath();
  // What an earlier version wrote: the executable alone.
  const std::string old_entry =
      "[Desktop Entry]\nType=Application\nVersion=1.0\nName=ZENDRO Agent\n" +
      appmenu::EntryExecLine(exe.string()) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  const std::string current = *AutostartEntry(kEntryName, exe);
  struct Case {
    std::string label;
    std::optional<std::string> before;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"none stays none", std::nullopt, std::nullopt},
      {"an earlier version's entry starts this program at login", old_entry, current},
      {"another copy's entry stays",
       "[Desktop Entry]\nType=Application\nName=ZENDRO Agent\nExec=\"/opt/other/zendro-agent\"\n",
       "[Desktop Entry]\nType=Application\nName=ZENDRO Agent\nExec=\"/opt/other/zendro-agent\"\n"},
      // Switched off in the session's settings: rewriting it would switch it on.
      {"a hidden entry stays", old_entry + "Hidden=true\n", old_entry + "Hidden=true\n"},
      {"the current entry stays", current, current},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(entry);
    if (c.before) Write(entry, *c.before);
    ASSERT_THAT(manager.Refresh(), base::testing::IsOk());
    if (!c.after) {
      EXPECT_FALSE(fs::exists(entry));
      continue;
    }
    std::ifstream in(entry, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *c.after);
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
