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

}  // namespace
}  // namespace desktop::services::autostart
