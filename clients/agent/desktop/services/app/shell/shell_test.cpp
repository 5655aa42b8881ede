#include "clients/agent/desktop/services/app/shell/shell.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>

#include "base/window/fake_window.h"

namespace desktop::services::shell {
namespace {

using base::window::FakeApplication;
using base::window::FakeNotifications;
using base::window::FakeWindow;

class RecordingHub : public HubHooks {
 public:
  void SetApp(base::window::Application*, base::window::EventEmitter*) override { ++set_app; }
  void AttachNotifier(base::window::Notifications*, base::window::Application*,
                      std::shared_ptr<base::window::Window>) override {
    ++attached;
  }
  void ExplainTrayResidency() override { ++explained; }
  void NoteUserPresent() override { ++present; }
  void OpenStudyCoach() override { ++coach; }
  bool AutostartEnabled() override { return autostart; }
  base::Status SetAutostart(bool enabled) override {
    ++set_autostart;
    if (refuse) return base::Fail("refused");
    autostart = enabled;
    return base::Ok();
  }
  void Shutdown() override { ++shutdowns; }

  std::atomic<int> set_app{0}, attached{0}, explained{0}, present{0}, coach{0}, set_autostart{0},
      shutdowns{0};
  std::atomic<bool> autostart{false};
  bool refuse = false;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { shell.Start("png-bytes"); }

  std::vector<std::string> Visibility() {
    std::vector<std::string> out;
    for (auto& [name, payload] : app.emitter().Events()) {
      EXPECT_EQ(name, "ui:visibility");
      out.push_back(payload);
    }
    return out;
  }
  std::shared_ptr<FakeWindow> Main() { return app.Windows().back(); }

  FakeApplication app;
  RecordingHub hub;
  FakeNotifications notifications;
  Shell shell{app, hub, &notifications};
};

constexpr char kTrue[] = R"({"visible":true})";
constexpr char kFalse[] = R"({"visible":false})";

TEST_F(ShellTest, StartBuildsOneWindowWithTheMainOptions) {
  ASSERT_EQ(app.Windows().size(), 1u);
  EXPECT_EQ(Main()->options().title, "ZENDRO Agent");
  EXPECT_EQ(Main()->options().width, 1200);
  EXPECT_EQ(Main()->options().background.b, 0x36);
  EXPECT_FALSE(Main()->options().start_hidden) << "a start by the user shows the window";
  EXPECT_EQ(hub.set_app, 1);
  EXPECT_EQ(hub.attached, 1);
  EXPECT_EQ(app.tray().tooltip(), "Zendro");
  EXPECT_EQ(app.tray().icon_size(), 9u);
  EXPECT_TRUE(Visibility().empty());
}

TEST_F(ShellTest, VisibilityFollowsTheWindow) {
  auto w = Main();
  w->Hide();
  w->Show();
  w->UserMinimise();
  w->Restore();
  EXPECT_EQ(Visibility(), (std::vector<std::string>{kFalse, kTrue, kFalse, kTrue}));
  // Focus while visible: no event, but a presence refresh.
  int before = hub.present;
  w->UserFocus();
  EXPECT_EQ(Visibility().size(), 4u);
  EXPECT_EQ(hub.present, before + 1);
  shell.SetUiVisible(true);
  shell.SetUiVisible(true);
  EXPECT_EQ(Visibility().size(), 4u);
}

TEST_F(ShellTest, ClosingHidesIntoTheTray) {
  auto w = Main();
  EXPECT_FALSE(w->UserClose()) << "the close must be cancelled";
  EXPECT_FALSE(w->IsVisible());
  EXPECT_EQ(Visibility(), (std::vector<std::string>{kFalse}));
  EXPECT_EQ(hub.explained, 1);
  EXPECT_FALSE(app.quit());
}

TEST_F(ShellTest, SecondLaunchSurfacesTheWindow) {
  auto w = Main();
  ASSERT_FALSE(w->UserClose());
  app.SecondLaunch();
  EXPECT_TRUE(w->IsVisible());
  EXPECT_EQ(Visibility(), (std::vector<std::string>{kFalse, kTrue}));
  EXPECT_EQ(app.Windows().size(), 1u);
}

TEST_F(ShellTest, AMinimisedWindowComesBackItselfBeforeTheWindowManagerSaysSo) {
  auto w = Main();
  // As on a real display: the un-minimised state is reported after the call
  // that asked for it.
  w->LagStateReports();
  w->UserMinimise();
  app.SecondLaunch();
  EXPECT_EQ(app.Windows().size(), 1u) << "a window that is there was rebuilt";
  EXPECT_EQ(shell.main_window(), std::static_pointer_cast<base::window::Window>(w));
  EXPECT_EQ(hub.attached, 1);
  w->Settle();
  EXPECT_TRUE(w->IsVisible());
  EXPECT_EQ(Visibility(), (std::vector<std::string>{kFalse, kTrue}));
}

TEST_F(ShellTest, TrayEntries) {
  auto entries = app.tray().entries();
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].label, "打开 Zendro");
  EXPECT_EQ(entries[1].label, "今日学习");
  EXPECT_EQ(entries[2].kind, base::window::MenuEntry::Kind::kSeparator);
  EXPECT_EQ(entries[3].label, "开机自动启动");
  EXPECT_EQ(entries[5].label, "退出");

  Main()->Hide();
  app.tray().ClickEntry(1);  // 今日学习
  EXPECT_TRUE(Main()->IsVisible());
  EXPECT_EQ(hub.coach, 1);

  app.tray().ClickEntry(5);
  EXPECT_TRUE(app.quit());
}

TEST_F(ShellTest, AutostartMarkFollowsTheSystem) {
  EXPECT_FALSE(app.tray().Checked(kAutostartEntry));
  app.tray().ClickEntry(kAutostartEntry);
  EXPECT_TRUE(hub.autostart);
  EXPECT_TRUE(app.tray().Checked(kAutostartEntry));

  // Changed elsewhere (the settings page): the mark is read again on opening.
  hub.autostart = false;
  app.tray().OpenMenu();
  EXPECT_FALSE(app.tray().Checked(kAutostartEntry));

  // Refused: the mark goes back.
  hub.refuse = true;
  app.tray().ClickEntry(kAutostartEntry);
  EXPECT_FALSE(app.tray().Checked(kAutostartEntry));
  EXPECT_FALSE(hub.autostart);
}

TEST_F(ShellTest, ConcurrentSurfacingBuildsOneReplacement) {
  Main()->Destroy();
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&] { shell.SurfaceWindow(); });
  for (auto& t : threads) t.join();
  ASSERT_EQ(app.Windows().size(), 2u);
  EXPECT_TRUE(Main()->IsVisible());
  EXPECT_EQ(shell.main_window(), std::static_pointer_cast<base::window::Window>(Main()));
  EXPECT_EQ(hub.attached, 2);
}

// Started by the login entry: the program waits in the tray.
class LoginStartTest : public ShellTest {
 protected:
  void SetUp() override { shell.Start("png-bytes", /*in_tray=*/true); }
};

TEST(LoginStart, TheWindowIsMadeUnshownAndTheFirstOpeningShowsIt) {
  struct Case {
    const char* label;
    std::function<void(FakeApplication&)> open;
  };
  const Case cases[] = {
      {"the tray's open entry", [](FakeApplication& a) { a.tray().ClickEntry(0); }},
      {"a click on the tray icon", [](FakeApplication& a) { a.tray().ClickIcon(); }},
      {"a second start", [](FakeApplication& a) { a.SecondLaunch(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeApplication app;
    RecordingHub hub;
    Shell shell(app, hub, nullptr);
    shell.Start("png-bytes", /*in_tray=*/true);
    ASSERT_EQ(app.Windows().size(), 1u);
    auto w = app.Windows().back();
    EXPECT_TRUE(w->options().start_hidden);
    EXPECT_FALSE(w->IsVisible());
    EXPECT_TRUE(w->Calls().empty()) << "the window was asked to show before the user opened it";
    EXPECT_FALSE(shell.ui_visible());
    EXPECT_TRUE(app.emitter().Events().empty());
    // The hub has its application and window, as for any start.
    EXPECT_EQ(hub.set_app, 1);
    EXPECT_EQ(hub.attached, 1);
    EXPECT_EQ(app.tray().entries().size(), 6u);

    c.open(app);
    EXPECT_TRUE(w->IsVisible());
    EXPECT_TRUE(w->IsFocused());
    EXPECT_EQ(app.Windows().size(), 1u);
    EXPECT_TRUE(shell.ui_visible());
    std::vector<std::pair<std::string, std::string>> visible{{"ui:visibility", kTrue}};
    EXPECT_EQ(app.emitter().Events(), visible);
  }
}

TEST_F(LoginStartTest, ClosingAfterOpeningHidesIntoTheTrayAgain) {
  app.tray().ClickEntry(0);
  ASSERT_TRUE(Main()->IsVisible());
  EXPECT_FALSE(Main()->UserClose());
  EXPECT_FALSE(Main()->IsVisible());
  EXPECT_EQ(Visibility(), (std::vector<std::string>{kTrue, kFalse}));
  app.SecondLaunch();
  EXPECT_TRUE(Main()->IsVisible());
  EXPECT_EQ(app.Windows().size(), 1u);
}

TEST_F(ShellTest, ShutdownReachesTheHubAndTheNotifications) {
  shell.Shutdown();
  EXPECT_EQ(hub.shutdowns, 1);
  EXPECT_EQ(notifications.stopped(), 1);
}

}  // namespace
}  // namespace desktop::services::shell
