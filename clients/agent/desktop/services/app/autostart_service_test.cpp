#include "clients/agent/desktop/services/app/autostart_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/window/fake_autostart.h"

namespace desktop::services {
namespace {

using ::testing::IsEmpty;

TEST(AutostartService, StatusAndSwitch) {
  base::window::FakeAutostart manager("/home/u/.config/autostart/zendro-agent.desktop");
  bool has_app = false;
  AutostartService service(&manager, [&] { return has_app; });

  auto status = [&] { return base::json::Write(ToJson(service.GetAutostart())); };
  EXPECT_EQ(status(),
            R"({"supported":false,"enabled":false,"path":"","note":"开机自启只在应用内可用。"})");
  auto early = service.SetAutostart(true);
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error().message(), "autostart is only available in the app");
  EXPECT_THAT(manager.calls(), IsEmpty()) << "nothing is asked before the app exists";

  has_app = true;
  EXPECT_EQ(
      status(),
      R"({"supported":true,"enabled":false,"path":"/home/u/.config/autostart/zendro-agent.desktop","note":"开启后，登录系统就会在托盘里准备好今天的计划（不会自动弹窗）。"})");
  ASSERT_THAT(service.SetAutostart(true), base::testing::IsOk());
  EXPECT_EQ(
      status(),
      R"({"supported":true,"enabled":true,"path":"/home/u/.config/autostart/zendro-agent.desktop","note":""})");

  manager.FailWith("disk full");
  EXPECT_EQ(
      status(),
      R"({"supported":false,"enabled":false,"path":"","note":"无法读取开机自启状态：disk full"})");
  EXPECT_EQ(service.SetAutostart(true).error().message(), "注册开机自启失败：disk full");
  EXPECT_EQ(service.SetAutostart(false).error().message(), "取消开机自启失败：disk full");
  manager.FailWith(std::nullopt);
  ASSERT_THAT(service.SetAutostart(false), base::testing::IsOk());
  EXPECT_FALSE(manager.enabled());
}

}  // namespace
}  // namespace desktop::services
