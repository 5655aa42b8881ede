// Runs against the real registry of the Wine prefix (or the Windows user),
// under a value name of the test's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "base/fs/utf8_path.h"
#include "base/process/win_text.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/services/app/autostart/run_key_autostart.h"

namespace desktop::services::autostart {
namespace {

using ::base::testing::IsOk;

TEST(RunKeyAutostart, EnableWritesTheQuotedProgramAndDisableRemovesIt) {
  // A path with a blank and letters outside ASCII stays one program.
  const std::filesystem::path exe =
      base::fs::PathFromUtf8("C:\\Users\\Übung 学习\\AppData\\Local\\Zendro\\zendro-agent.exe");
  RunKeyAutostart manager(
      {.executable = [exe]() -> base::Result<std::filesystem::path> { return exe; },
       .name = "ZENDRO Agent test " + std::to_string(::GetCurrentProcessId())});
  ASSERT_THAT(manager.Disable(), IsOk());  // absent: no error
  auto before = manager.Status();
  ASSERT_TRUE(before.has_value()) << before.error().message();
  EXPECT_FALSE(before->enabled);

  ASSERT_THAT(manager.Enable(), IsOk());
  auto command = manager.Command();
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(*command,
            "\"C:\\Users\\Übung 学习\\AppData\\Local\\Zendro\\zendro-agent.exe\" --autostart");
  auto on = manager.Status();
  ASSERT_TRUE(on.has_value());
  EXPECT_TRUE(on->enabled);
  EXPECT_TRUE(on->location.starts_with(
      "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\ZENDRO Agent test"))
      << on->location;
  ASSERT_THAT(manager.Enable(), IsOk());  // again: the same value

  ASSERT_THAT(manager.Disable(), IsOk());
  EXPECT_FALSE(manager.Status()->enabled);
  EXPECT_THAT(manager.Disable(), IsOk());
}

// Writes the value as some program left it.
void WriteValue(const std::string& name, const std::string& data) {
  const std::wstring wname = base::process::ToWide(name);
  const std::wstring wdata = base::process::ToWide(data);
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, base::process::ToWide(kRunKeyPath).c_str(),
                              wname.c_str(), REG_SZ, wdata.c_str(),
                              static_cast<DWORD>((wdata.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

TEST(RunKeyAutostart, RefreshAddsTheLoginArgumentToThisProgramsOldValueOnly) {
  const std::filesystem::path exe =
      base::fs::PathFromUtf8("C:\\Users\\Übung 学习\\AppData\\Local\\Zendro\\zendro-agent.exe");
  const std::string name = "ZENDRO Agent refresh " + std::to_string(::GetCurrentProcessId());
  RunKeyAutostart manager(
      {.executable = [exe]() -> base::Result<std::filesystem::path> { return exe; }, .name = name});
  const std::string current = RunKeyCommand(exe);
  struct Case {
    const char* label;
    std::optional<std::string> before;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"none stays none", std::nullopt, std::nullopt},
      {"an earlier version's value starts this program at login",
       "\"C:\\Users\\Übung 学习\\AppData\\Local\\Zendro\\zendro-agent.exe\"", current},
      {"the letters' case does not make it another program",
       "\"c:\\users\\übung 学习\\appdata\\local\\zendro\\ZENDRO-AGENT.EXE\"", current},
      {"another copy's value stays", "\"D:\\Portable\\zendro-agent.exe\"",
       "\"D:\\Portable\\zendro-agent.exe\""},
      {"a value with arguments of the user's stays",
       "\"C:\\Users\\Übung 学习\\AppData\\Local\\Zendro\\zendro-agent.exe\" --x",
       "\"C:\\Users\\Übung 学习\\AppData\\Local\\Zendro\\zendro-agent.exe\" --x"},
      {"the current value stays", current, current},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_THAT(manager.Disable(), IsOk());
    if (c.before) WriteValue(name, *c.before);
    ASSERT_THAT(manager.Refresh(), IsOk());
    auto command = manager.Command();
    ASSERT_TRUE(command.has_value()) << command.error().message();
    EXPECT_EQ(*command, c.after);
  }
  ASSERT_THAT(manager.Disable(), IsOk());
}

// Writes a mark as Windows' startup switches leave one.
void WriteMark(const std::string& name, const std::string& bytes) {
  ASSERT_EQ(
      ::RegSetKeyValueW(HKEY_CURRENT_USER, base::process::ToWide(kStartupApprovedPath).c_str(),
                        base::process::ToWide(name).c_str(), REG_BINARY, bytes.data(),
                        static_cast<DWORD>(bytes.size())),
      ERROR_SUCCESS);
}

// The mark as stored, nothing when there is none.
std::optional<std::string> ReadMark(const std::string& name) {
  const std::wstring path = base::process::ToWide(kStartupApprovedPath);
  const std::wstring wname = base::process::ToWide(name);
  DWORD size = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), wname.c_str(), RRF_RT_ANY, nullptr, nullptr,
                     &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::string bytes(size, '\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), wname.c_str(), RRF_RT_ANY, nullptr,
                     bytes.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  bytes.resize(size);
  return bytes;
}

// A value name of the test's own in both keys, removed from both at the end.
class ScopedValueName {
 public:
  explicit ScopedValueName(const std::string& label)
      : name_("ZENDRO Agent " + label + " " + std::to_string(::GetCurrentProcessId())) {}
  ~ScopedValueName() {
    for (const char* path : {kRunKeyPath, kStartupApprovedPath}) {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, base::process::ToWide(path).c_str(),
                           base::process::ToWide(name_).c_str());
    }
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Twelve bytes, as the switches write them: the state, three zero bytes and,
// for "off", when it was switched off (a FILETIME).
std::string Mark(char state, bool with_time) {
  std::string mark(12, '\0');
  mark[0] = state;
  if (with_time) mark.replace(4, 8, "\x10\x5e\x7a\x2c\x4f\x3b\xdb\x01", 8);
  return mark;
}

TEST(RunKeyAutostart, WindowsSwitchesMarkDecidesAndSwitchingOnClearsIt) {
  const std::filesystem::path exe =
      base::fs::PathFromUtf8("C:\\Users\\Übung 学习\\AppData\\Local\\Zendro\\zendro-agent.exe");
  ScopedValueName value("mark");
  RunKeyAutostart manager(
      {.executable = [exe]() -> base::Result<std::filesystem::path> { return exe; },
       .name = value.name()});
  struct Case {
    const char* label;
    std::optional<std::string> mark;
    bool enabled;
  };
  const Case cases[] = {
      {"no mark: never switched off", std::nullopt, true},
      {"switched on", Mark('\x02', false), true},
      {"switched on, the other form", Mark('\x06', false), true},
      {"switched off in Settings or Task Manager", Mark('\x03', true), false},
      {"switched off, the other form", Mark('\x07', true), false},
      // Not a form the switches write: switching on gives a known state.
      {"an empty mark", std::string(), false},
      {"a mark of an unknown form", Mark('\x00', false), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteValue(value.name(), RunKeyCommand(exe));
    if (c.mark) {
      WriteMark(value.name(), *c.mark);
    } else {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, base::process::ToWide(kStartupApprovedPath).c_str(),
                           base::process::ToWide(value.name()).c_str());
    }
    auto state = manager.Status();
    ASSERT_TRUE(state.has_value()) << state.error().message();
    EXPECT_EQ(state->enabled, c.enabled);

    ASSERT_THAT(manager.Enable(), IsOk());
    EXPECT_TRUE(manager.Status()->enabled) << "switching on in the program starts it at login";
    EXPECT_EQ(ReadMark(value.name()), std::nullopt);
  }
  ASSERT_THAT(manager.Disable(), IsOk());
  EXPECT_FALSE(manager.Status()->enabled);
}

TEST(RunKeyAutostart, NeitherRefreshNorSwitchingOffTouchesTheMark) {
  const std::filesystem::path exe =
      base::fs::PathFromUtf8("C:\\Users\\Übung 学习\\AppData\\Local\\Zendro\\zendro-agent.exe");
  ScopedValueName value("kept mark");
  RunKeyAutostart manager(
      {.executable = [exe]() -> base::Result<std::filesystem::path> { return exe; },
       .name = value.name()});
  const std::string off = Mark('\x03', true);

  // An earlier version's value, switched off in Windows: the update brings
  // the value up to date and the program stays off.
  WriteValue(value.name(), "\"" + base::fs::Utf8FromPath(exe) + "\"");
  WriteMark(value.name(), off);
  ASSERT_THAT(manager.Refresh(), IsOk());
  EXPECT_EQ(*manager.Command(), RunKeyCommand(exe));
  EXPECT_EQ(ReadMark(value.name()), off);
  EXPECT_FALSE(manager.Status()->enabled);

  ASSERT_THAT(manager.Disable(), IsOk());
  EXPECT_EQ(*manager.Command(), std::nullopt);
  EXPECT_EQ(ReadMark(value.name()), off);
  EXPECT_FALSE(manager.Status()->enabled);
  EXPECT_THAT(manager.Disable(), IsOk()) << "an absent value is no error";
}

}  // namespace
}  // namespace desktop::services::autostart
