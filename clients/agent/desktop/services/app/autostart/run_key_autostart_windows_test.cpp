// Runs against the real registry of the Wine prefix (or the Windows user),
// under a value name of the test's own.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/fs/utf8_path.h"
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
  EXPECT_EQ(*command, "\"C:\\Users\\Übung 学习\\AppData\\Local\\Zendro\\zendro-agent.exe\"");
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

}  // namespace
}  // namespace desktop::services::autostart
