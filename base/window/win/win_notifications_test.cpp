#include "base/window/win/win_notifications.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include "base/window/win/testdata/ui_thread.h"

namespace base::window {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Keys of the test's own under HKCU standing in for Windows' notification
// switches, removed again afterwards.
constexpr wchar_t kTestRoot[] = L"Software\\base.window.test";

class WinNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tray_ = testing::MakeTray(ui_);
    ASSERT_NE(tray_, nullptr);
    switches_ = {.app_id = L"org.example.Test",
                 .push_key = std::wstring(kTestRoot) + L"\\Push",
                 .settings_key = std::wstring(kTestRoot) + L"\\Settings"};
    notifications_ = std::make_unique<WinNotifications>(*tray_, switches_);
    notifications_->OnResponse([&](const NotificationResponse& response) {
      responses_.push_back(response);
      on_ui_ = on_ui_ && ui_.OnThread();
    });
  }
  void TearDown() override {
    notifications_.reset();
    tray_.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot);
  }

  void ShowIcon() {
    tray_->SetIcon(testing::AppIconPng());
    ASSERT_TRUE(tray_->IconShown());
  }
  // Wine shows balloons but reports no click: the test clicks as the shell would.
  void ClickBalloon() {
    SendMessageW(tray_->window(), kTrayIconMessage, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 1));
  }
  void SetSwitch(const std::wstring& key, const wchar_t* name, DWORD value) {
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_DWORD, &value, sizeof(value)),
        ERROR_SUCCESS);
  }

  testing::UiThread ui_;
  std::unique_ptr<WinTray> tray_;
  NotificationSwitches switches_;
  std::unique_ptr<WinNotifications> notifications_;
  std::vector<NotificationResponse> responses_;
  bool on_ui_ = true;
};

Notification Nudge(std::string id, std::string session) {
  return {.id = std::move(id),
          .title = "该复习了",
          .body = "三个生词到期",
          .data = {{"sessionId", std::move(session)}, {"nudgeId", "n1"}},
          .thread_id = "study-nudge"};
}

TEST_F(WinNotificationsTest, AClickOnTheBalloonAnswersWithTheLastNotificationShown) {
  ShowIcon();
  ASSERT_TRUE(notifications_->Startup().has_value());
  ClickBalloon();  // nothing shown yet: nothing to answer
  EXPECT_TRUE(responses_.empty());

  ASSERT_TRUE(notifications_->Send(Nudge("zendro-nudge-1", "s1")).has_value());
  ClickBalloon();
  ASSERT_EQ(responses_.size(), 1u);
  EXPECT_EQ(responses_[0].id, "zendro-nudge-1");
  EXPECT_THAT(responses_[0].data, ElementsAre(Pair("sessionId", "s1"), Pair("nudgeId", "n1")));
  EXPECT_TRUE(responses_[0].error.empty());
  EXPECT_TRUE(on_ui_);

  ASSERT_TRUE(notifications_->Send(Nudge("zendro-nudge-2", "")).has_value());
  ClickBalloon();
  ASSERT_EQ(responses_.size(), 2u);
  EXPECT_EQ(responses_[1].id, "zendro-nudge-2");

  ASSERT_TRUE(notifications_->Shutdown().has_value());
  ClickBalloon();
  EXPECT_EQ(responses_.size(), 2u);
}

TEST_F(WinNotificationsTest, SendingFailsWhileTheIconIsNotShownAndKeepsTheLastOneShown) {
  EXPECT_FALSE(notifications_->Send(Nudge("zendro-nudge-1", "s1")).has_value());
  ClickBalloon();
  EXPECT_TRUE(responses_.empty());

  ShowIcon();
  Notification empty = Nudge("zendro-nudge-2", "s2");
  empty.body.clear();
  ASSERT_TRUE(notifications_->Send(empty).has_value());
  ClickBalloon();
  ASSERT_EQ(responses_.size(), 1u);
  EXPECT_EQ(responses_[0].id, "zendro-nudge-2");
}

TEST_F(WinNotificationsTest, PermissionFollowsTheUsersSwitches) {
  struct Case {
    const char* name;
    std::optional<DWORD> global;
    std::optional<DWORD> ours;
    bool allowed;
  };
  const Case cases[] = {
      {"nothing set", std::nullopt, std::nullopt, true},
      {"all on", 1, 1, true},
      {"all programs off", 0, std::nullopt, false},
      {"this program off", std::nullopt, 0, false},
      {"this program on, all off", 0, 1, false},
  };
  for (const Case& c : cases) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot);
    if (c.global) SetSwitch(switches_.push_key, L"ToastEnabled", *c.global);
    if (c.ours) SetSwitch(switches_.settings_key + L"\\" + switches_.app_id, L"Enabled", *c.ours);
    auto check = notifications_->CheckPermission();
    ASSERT_TRUE(check.has_value()) << c.name;
    EXPECT_EQ(*check, c.allowed) << c.name;
    auto request = notifications_->RequestPermission();
    ASSERT_TRUE(request.has_value()) << c.name;
    EXPECT_EQ(*request, c.allowed) << c.name;
  }
}

TEST_F(WinNotificationsTest, ByDefaultTheSwitchUnderTheIdTheProcessNamedItselfWithCounts) {
  ASSERT_TRUE(SetProcessAppId("org.example.Named").has_value());
  NotificationSwitches named = {.push_key = switches_.push_key,
                                .settings_key = switches_.settings_key};
  EXPECT_EQ(named.app_id, L"org.example.Named");
  notifications_ = std::make_unique<WinNotifications>(*tray_, named);
  SetSwitch(switches_.settings_key + L"\\org.example.Named", L"Enabled", 0);
  auto check = notifications_->CheckPermission();
  ASSERT_TRUE(check.has_value());
  EXPECT_FALSE(*check);
}

}  // namespace
}  // namespace base::window
