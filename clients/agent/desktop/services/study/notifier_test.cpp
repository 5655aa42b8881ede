/*
 * Tests the notifier against fake windows and notification services, with settings, emitted events
 * and log lines observed through the base fixture. Tables cover text cleaning, the visibility rule
 * and the status JSON; the other tests follow a notification from sending to click and check that
 * the tray notice appears once. Steps within a test share one notifier and build on the state left
 * by earlier steps, so their order matters.
 */
#include "clients/agent/desktop/services/study/notifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clients/agent/desktop/services/study/study_fixture_test.h"

namespace desktop::services {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Notifications whose permission answers are scripted.
class PermissionNotifications : public base::window::FakeNotifications {
 public:
  // One answer serves both the permission query and the permission request, so a test scripts them
  // together by setting this field.
  base::Result<bool> check = true;
  base::Result<bool> CheckPermission() override { return check; }
  base::Result<bool> RequestPermission() override { return check; }
};

class NotifierTest : public StudyFixture {
 protected:
  // AttachNotifier keeps a reference of its own; the test keeps this one to drive and inspect the
  // same window.
  std::shared_ptr<base::window::FakeWindow> window_ =
      std::make_shared<base::window::FakeWindow>(base::window::WindowOptions{});
  PermissionNotifications service_;
  base::window::FakeApplication app_;
};

TEST(ToastText, Table) {
  // The emoji lies above U+FFFF and vanishes without a substitute, whereas the stray byte \xff
  // decodes to U+FFFD, which is within the limit and stays.
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"  今日\t任务  ", "今日 任务"},
           {"a\U0001F600b", "ab"},
           {"ring\abell", "ringbell"},
           {"bad\xff byte", "bad\uFFFD byte"},
           {"line1\r\nline2", "line1\r\nline2"},
           {"\x01\x02 x \x1f", "x"},
           {" \t\n ", ""},
           {"", ""},
           {"\U0001F600 lead", "lead"},
       }) {
    EXPECT_EQ(ToastText(c.in), c.want) << c.in;
  }
}

TEST_F(NotifierTest, ShouldNotifyFollowsTheWindow) {
  EXPECT_FALSE(notifier_->ShouldNotify()) << "nothing attached";
  notifier_->AttachNotifier(nullptr, &app_, window_);
  EXPECT_FALSE(notifier_->ShouldNotify()) << "a window but no service";
  notifier_->AttachNotifier(&service_, &app_, window_);
  // The cases run in order on one window, each starting from the state the previous one left:
  // showing the hidden window makes it visible but does not focus it, so a notification is still
  // wanted.
  struct Case {
    const char* label;
    std::function<void()> arrange;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {"hidden", [&] { window_->Hide(); }, true},
           {"visible in the background", [&] { window_->Show(); }, true},
           {"visible and focused", [&] { window_->UserFocus(); }, false},
           {"minimised", [&] { window_->UserMinimise(); }, true},
       }) {
    c.arrange();
    EXPECT_EQ(notifier_->ShouldNotify(), c.want) << c.label;
  }
  // The service stays attached here, so the missing window alone decides the answer.
  notifier_->AttachNotifier(&service_, &app_, nullptr);
  EXPECT_FALSE(notifier_->ShouldNotify()) << "no window";
}

TEST_F(NotifierTest, StudyNotificationCarriesItsOptions) {
  EXPECT_THAT(notifier_->NotifyStudyNudge("t", "b", "n1", "s1"), base::testing::IsOk())
      << "nothing attached: no error";
  notifier_->AttachNotifier(&service_, &app_, window_);
  // The title loses its outer blanks, its tab becomes one blank and the bell is dropped; the body
  // loses its emoji.
  ASSERT_THAT(notifier_->NotifyStudyNudge(" 先做\t这件\a ", "body\U0001F600", "n_7", "sess"),
              base::testing::IsOk());
  auto sent = service_.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, "zendro-nudge-n_7");
  EXPECT_EQ(sent[0].title, "先做 这件");
  EXPECT_EQ(sent[0].body, "body");
  EXPECT_EQ(sent[0].thread_id, "study-nudge");
  using Pair = std::pair<std::string, std::string>;
  // The order is checked too: sessionId comes first, and the tray test relies on that when it
  // reads data[0].
  EXPECT_THAT(sent[0].data, ElementsAre(Pair{"sessionId", "sess"}, Pair{"nudgeId", "n_7"}));
}

TEST_F(NotifierTest, ClicksBringTheWindowBack) {
  notifier_->AttachNotifier(&service_, &app_, window_);
  // Hidden first, so that the click has a visible effect to check.
  window_->Hide();
  // The tray notice: no session, so no event.
  service_.Click({"zendro-nudge-tray-hint-1", {{"sessionId", ""}, {"nudgeId", "tray-hint-1"}}, ""});
  EXPECT_TRUE(window_->IsVisible());
  EXPECT_TRUE(window_->IsFocused());
  EXPECT_THAT(emitter_->names(), IsEmpty());
  // The hide is the test's own call; the click handler adds show and then focus.
  EXPECT_THAT(window_->Calls(), ElementsAre("hide", "show", "focus"));

  window_->Hide();
  // With a session given, the click focuses the window as before and also emits one event, which
  // carries the session id but not the nudge id.
  service_.Click({"zendro-nudge-n_1", {{"sessionId", "coach"}, {"nudgeId", "n_1"}}, ""});
  EXPECT_TRUE(window_->IsFocused());
  ASSERT_EQ(emitter_->events().size(), 1u);
  EXPECT_EQ(emitter_->events()[0].name, "agent:nudge:open");
  EXPECT_EQ(emitter_->events()[0].Json(), R"({"sessionId":"coach"})");

  // A response with an error is only logged.
  window_->Hide();
  // The error takes precedence over the session id: the window stays hidden and the event count
  // remains 1 from the click before.
  service_.Click({"x", {{"sessionId", "coach"}}, "dbus gone"});
  EXPECT_FALSE(window_->IsVisible());
  EXPECT_EQ(emitter_->events().size(), 1u);
  EXPECT_THAT(Log(), ElementsAre("notification response: dbus gone"));

  // A rebuilt window replaces the old one for later clicks.
  auto rebuilt = std::make_shared<base::window::FakeWindow>(base::window::WindowOptions{});
  rebuilt->Hide();
  notifier_->AttachNotifier(&service_, &app_, rebuilt);
  // The handler looks up the window when the click arrives, so the rebuilt one is shown.
  service_.Click({"y", {{"sessionId", ""}}, ""});
  EXPECT_TRUE(rebuilt->IsVisible());
}

TEST_F(NotifierTest, TrayNoticeIsShownOnceAndRememberedWithoutAService) {
  // The flag is saved before sending is tried, and sending without a service returns no error, so
  // the notice counts as shown from here on.
  notifier_->ExplainTrayResidency();
  EXPECT_TRUE(Settings().close_hint_shown) << "saved even with no service";
  notifier_->AttachNotifier(&service_, &app_, window_);
  notifier_->ExplainTrayResidency();
  EXPECT_THAT(service_.Sent(), IsEmpty()) << "already shown";

  // Clearing the flag arms the notice again. Of the two calls that follow, the first sets it and
  // sends, and the second finds it set, which leaves one notification.
  ChangeSettings([](config::Config& c) { c.close_hint_shown = false; });
  notifier_->ExplainTrayResidency();
  notifier_->ExplainTrayResidency();
  auto sent = service_.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].title, kTrayHintTitle);
  EXPECT_EQ(sent[0].body, kTrayHintBody);
  // The id joins the common prefix, "tray-hint-" and the digits of the fixture's nanosecond clock.
  EXPECT_EQ(sent[0].id, "zendro-nudge-tray-hint-1772445600123456789");
  EXPECT_EQ(sent[0].data[0].second, "") << "no session to open";
}

TEST_F(NotifierTest, PermissionStatusTexts) {
  struct Case {
    const char* label;
    bool attach;
    base::Result<bool> check;
    std::string want;
  };
  const std::string platform = kNotifyPlatform;
  // The first row scripts a granted permission yet expects authorized false, which shows that the
  // answer is not consulted without a service.
  for (const Case& c : std::vector<Case>{
           {"no service", false, true,
            R"({"supported":false,"authorized":false,"platform":")" + platform +
                R"(","note":"当前构建未启用系统通知服务，提醒只会出现在应用内。"})"},
           {"allowed", true, true,
            R"({"supported":true,"authorized":true,"platform":")" + platform + R"(","note":""})"},
           {"refused", true, false,
            R"({"supported":true,"authorized":false,"platform":")" + platform +
                R"(","note":"系统通知尚未授权，提醒只会出现在应用内。"})"},
           {"check fails", true, base::Fail("no bus"),
            R"({"supported":true,"authorized":false,"platform":")" + platform +
                R"(","note":"无法查询通知权限：no bus"})"},
       }) {
    service_.check = c.check;
    // Attaching anew for each row replaces the service of the row before, with null standing for
    // none.
    notifier_->AttachNotifier(c.attach ? &service_ : nullptr, &app_, window_);
    EXPECT_EQ(base::json::Write(ToJson(notifier_->NotificationStatus())), c.want) << c.label;
  }
#ifdef _WIN32
  EXPECT_EQ(platform, "windows");
#else
  EXPECT_EQ(platform, "linux");
#endif

  notifier_->AttachNotifier(nullptr, &app_, window_);
  auto refused = notifier_->RequestNotificationPermission();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "notifications are not available in this build");
  // A refusal is a successful call whose value is false, unlike the missing service above, which
  // is an error.
  service_.check = false;
  notifier_->AttachNotifier(&service_, &app_, window_);
  auto asked = notifier_->RequestNotificationPermission();
  ASSERT_TRUE(asked.has_value());
  EXPECT_FALSE(asked.value());
}

}  // namespace
}  // namespace desktop::services
