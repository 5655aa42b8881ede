// The entry is Linux's own: a Windows build reports it as unsupported and
// installs nothing.
#include <gtest/gtest.h>

#include "base/fs/utf8_path.h"
#include "base/testing/temp_dir.h"
#include "clients/agent/desktop/services/app/appmenu/appmenu.h"

namespace desktop::services::appmenu {
namespace {

TEST(AppMenuWindows, UnsupportedAndInstallsNothing) {
  base::testing::ScopedTempDir root("zk-appmenu");
  MenuEnv env;
  env.home = root.path();
  env.data_home = root.path() / "share";
  env.bin_dir = root.path() / "bin";
  // A name outside the ANSI code page is reported as it is.
  const std::filesystem::path exe =
      root.path() / base::fs::PathFromUtf8("学习") / "zendro-agent.exe";

  AppMenuStatus status = GetAppMenuStatus(&env, &exe);
  EXPECT_FALSE(status.supported);
  EXPECT_FALSE(status.installed);
  EXPECT_EQ(status.detail, kUnsupportedDetail);
  EXPECT_EQ(status.current, base::fs::Utf8FromPath(exe));

  auto installed = InstallToAppMenu(env, exe, "");
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error().message(), kLinuxOnly);
  EXPECT_FALSE(std::filesystem::exists(env.data_home));
  EXPECT_FALSE(std::filesystem::exists(env.bin_dir));
}

}  // namespace
}  // namespace desktop::services::appmenu
