#include "clients/agent/desktop/services/app/autostart/desktop_entry_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desktop::services::autostart {
namespace {

TEST(DesktopEntryLines, GetReadsTheMainGroupOnly) {
  const DesktopEntryLines entry(
      "# Hidden=true\n"
      "[Desktop Entry]\n"
      "Name=ZENDRO Agent\n"
      "Name[zh_CN]=学习助手\n"
      "  Hidden =  true \r\n"
      "X-GNOME-Autostart-Delay=5\n"
      "X-GNOME-Autostart-Delay=30\n"
      "Comment\n"
      "\n"
      "[Desktop Action Quit]\n"
      "Exec=/usr/bin/other\n");
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Name", "ZENDRO Agent"},
      {"Name[zh_CN]", "学习助手"},
      {"Hidden", "true"},                 // blanks and the CR of a CR LF line are no part of it
      {"X-GNOME-Autostart-Delay", "30"},  // the last line wins
      {"Exec", std::nullopt},             // another group's key
      {"Comment", std::nullopt},          // a line without "=" sets nothing
      {"# Hidden", std::nullopt},
  };
  for (const auto& [key, value] : cases) EXPECT_EQ(entry.Get(key), value) << key;
}

TEST(DesktopEntryLines, SetChangesItsKeyAndKeepsEveryOtherLine) {
  struct Case {
    const char* label;
    std::string before;
    std::vector<std::pair<std::string, std::string>> set;
    std::string after;
  };
  const Case cases[] = {
      {"a key in place, the user's keys and comments kept",
       "# mine\n[Desktop Entry]\nName=Old\n# delay\nX-GNOME-Autostart-Delay=30\nExec=a\n"
       "OnlyShowIn=GNOME;\n",
       {{"Exec", "b --autostart"}},
       "# mine\n[Desktop Entry]\nName=Old\n# delay\nX-GNOME-Autostart-Delay=30\n"
       "Exec=b --autostart\nOnlyShowIn=GNOME;\n"},
      {"a new key after the group's last line, before the next group",
       "[Desktop Entry]\nName=A\n\n\n[Desktop Action New]\nName=B\n",
       {{"Hidden", "true"}},
       "[Desktop Entry]\nName=A\nHidden=true\n\n\n[Desktop Action New]\nName=B\n"},
      {"every line of a key written twice",
       "[Desktop Entry]\nHidden=true\nHidden = true\n",
       {{"Hidden", "false"}},
       "[Desktop Entry]\nHidden=false\nHidden=false\n"},
      {"a CR LF line keeps its ending",
       "[Desktop Entry]\r\nExec=a\r\nName=A\r\n",
       {{"Exec", "b"}},
       "[Desktop Entry]\r\nExec=b\r\nName=A\r\n"},
      {"another group's key of the same name stays",
       "[Desktop Action Quit]\nExec=q\n[Desktop Entry]\nExec=a\n",
       {{"Exec", "b"}},
       "[Desktop Action Quit]\nExec=q\n[Desktop Entry]\nExec=b\n"},
      {"a file without the group gets it before its first group",
       "# c\n[Other]\nK=v\n",
       {{"Exec", "b"}, {"Name", "N"}},
       "# c\n[Desktop Entry]\nExec=b\nName=N\n\n[Other]\nK=v\n"},
      {"an empty file", "", {{"Exec", "b"}}, "[Desktop Entry]\nExec=b\n"},
      {"a last line without line feed",
       "[Desktop Entry]\nName=A",
       {{"Exec", "b"}},
       "[Desktop Entry]\nName=A\nExec=b\n"},
  };
  for (const Case& c : cases) {
    DesktopEntryLines entry(c.before);
    for (const auto& [key, value] : c.set) entry.Set(key, value);
    EXPECT_EQ(entry.Text(), c.after) << c.label;
  }
}

TEST(DesktopEntryLines, HoldsOnlyTheKeysNamed) {
  const std::vector<std::string_view> keys = {"Name", "Exec"};
  const std::pair<const char*, bool> cases[] = {
      {"[Desktop Entry]\nName=A\n\nExec=b\n", true},
      {"", true},
      {"[Desktop Entry]\nName=A\nX-GNOME-Autostart-Delay=30\n", false},
      {"[Desktop Entry]\nName=A\n# why it starts\n", false},
      {"[Desktop Entry]\nName=A\n[Desktop Action Quit]\n", false},
      {"Name=A\n", false},  // outside any group
  };
  for (const auto& [text, only] : cases)
    EXPECT_EQ(DesktopEntryLines(text).HoldsOnly(keys), only) << text;
}

}  // namespace
}  // namespace desktop::services::autostart
