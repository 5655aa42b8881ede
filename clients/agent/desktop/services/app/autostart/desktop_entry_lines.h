// A desktop entry file held line by line, so that the program reads and
// changes the keys of its "[Desktop Entry]" group and every other line (the
// user's keys, comments, other groups, blank lines) is written back exactly
// as it was read.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_DESKTOP_ENTRY_LINES_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_DESKTOP_ENTRY_LINES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::services::autostart {

class DesktopEntryLines {
 public:
  explicit DesktopEntryLines(std::string_view text);

  // A key's value in the "[Desktop Entry]" group, blanks around it removed;
  // the last line wins when a key is written twice, as desktop readers take
  // it. Keys compare exactly ("Name" is not "Name[zh_CN]").
  std::optional<std::string> Get(std::string_view key) const;
  // Gives every line of `key` in the group the value, each line where it
  // stands; a missing key goes after the group's last key, and a missing
  // group is put before the first group.
  void Set(std::string_view key, std::string_view value);
  // Whether the file holds nothing but the group's header, the keys named,
  // and blank lines.
  bool HoldsOnly(const std::vector<std::string_view>& keys) const;

  // The file again: each line as read, changed keys as set, every line
  // ended by a line feed.
  std::string Text() const;

 private:
  struct Line {
    std::string text;  // as read, without its line feed
    bool in_main_group = false;
  };
  // The key a line of the main group sets, empty for any other line.
  static std::string_view KeyOf(const Line& line);

  std::vector<Line> lines_;
};

}  // namespace desktop::services::autostart

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_DESKTOP_ENTRY_LINES_H_
