#include "clients/agent/desktop/services/app/autostart/desktop_entry_lines.h"

#include <algorithm>

namespace desktop::services::autostart {
namespace {

constexpr std::string_view kMainGroup = "[Desktop Entry]";

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool IsGroupHeader(std::string_view text) { return TrimBlanks(text).starts_with('['); }

}  // namespace

DesktopEntryLines::DesktopEntryLines(std::string_view text) {
  bool in_main_group = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (IsGroupHeader(line)) {
      in_main_group = TrimBlanks(line) == kMainGroup;
      lines_.push_back({std::string(line), false});
    } else {
      lines_.push_back({std::string(line), in_main_group});
    }
  }
}

std::string_view DesktopEntryLines::KeyOf(const Line& line) {
  if (!line.in_main_group) return {};
  std::string_view text = TrimBlanks(line.text);
  if (text.starts_with('#')) return {};
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return {};
  return TrimBlanks(text.substr(0, eq));
}

std::optional<std::string> DesktopEntryLines::Get(std::string_view key) const {
  std::optional<std::string> value;
  for (const Line& line : lines_) {
    if (KeyOf(line) != key) continue;
    std::string_view text = line.text;
    value = std::string(TrimBlanks(text.substr(text.find('=') + 1)));
  }
  return value;
}

void DesktopEntryLines::Set(std::string_view key, std::string_view value) {
  const std::string text = std::string(key) + "=" + std::string(value);
  bool found = false;
  for (Line& line : lines_) {
    if (KeyOf(line) != key) continue;
    // A line ended by CR LF keeps its ending.
    line.text = line.text.ends_with('\r') ? text + "\r" : text;
    found = true;
  }
  if (found) return;
  // After the group's last line that is not blank: blank lines before the
  // next group stay between the groups.
  auto header = std::find_if(lines_.begin(), lines_.end(), [](const Line& line) {
    return IsGroupHeader(line.text) && TrimBlanks(line.text) == kMainGroup;
  });
  if (header == lines_.end()) {
    auto first_group = std::find_if(lines_.begin(), lines_.end(),
                                    [](const Line& line) { return IsGroupHeader(line.text); });
    const bool before_other = first_group != lines_.end();
    auto at = lines_.insert(first_group, {std::string(kMainGroup), false});
    at = lines_.insert(at + 1, {text, true});
    if (before_other) lines_.insert(at + 1, {"", true});
    return;
  }
  auto last = header;
  for (auto it = header + 1; it != lines_.end() && it->in_main_group; ++it) {
    if (!TrimBlanks(it->text).empty()) last = it;
  }
  lines_.insert(last + 1, {text, true});
}

bool DesktopEntryLines::HoldsOnly(const std::vector<std::string_view>& keys) const {
  return std::all_of(lines_.begin(), lines_.end(), [&keys](const Line& line) {
    if (TrimBlanks(line.text).empty()) return true;
    if (IsGroupHeader(line.text)) return TrimBlanks(line.text) == kMainGroup;
    std::string_view key = KeyOf(line);
    return !key.empty() && std::find(keys.begin(), keys.end(), key) != keys.end();
  });
}

std::string DesktopEntryLines::Text() const {
  std::string text;
  for (const Line& line : lines_) text += line.text + "\n";
  return text;
}

}  // namespace desktop::services::autostart
