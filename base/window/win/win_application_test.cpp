// The Windows window layer's interface thread: work handed to it runs there,
// in order, before and after its loop starts, and nobody waits for ever on a
// loop that has ended. No window is made, so no display is needed.
#include "base/window/win/win_application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/process/win_text.h"
#include "base/window/win/win_notifications.h"

namespace base::window {
namespace {

std::unique_ptr<WinApp> MakeApp(std::string instance_name = "") {
  WinOptions options;
  options.name = "window-test";
  options.instance_name = std::move(instance_name);
  auto app = WinApp::Create(std::move(options));
  if (!app) {
    ADD_FAILURE() << app.error().message();
    return nullptr;
  }
  return std::move(*app);
}

TEST(WinAppLoop, WorkHandedOverBeforeTheLoopRunsOnTheInterfaceThread) {
  auto app = MakeApp();
  ASSERT_TRUE(app);
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<bool> handing{false};
  std::optional<std::thread::id> ran_on;
  std::thread early([&] {
    handing = true;
    app->RunOnUiThreadAndWait([&] { ran_on = std::this_thread::get_id(); });
    app->Quit();
  });
  while (!handing) std::this_thread::yield();
  ASSERT_TRUE(app->Run().has_value());
  early.join();
  ASSERT_TRUE(ran_on.has_value());
  EXPECT_EQ(*ran_on, ui);
  EXPECT_FALSE(app->WebViewMissing());
}

TEST(WinAppLoop, WorkFromOneThreadRunsInTheOrderItWasHanded) {
  auto app = MakeApp();
  ASSERT_TRUE(app);
  std::mutex mu;  // guards order
  std::vector<int> order;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      app->RunOnUiThreadAndWait([&, i] {
        std::lock_guard lock(mu);
        order.push_back(i);
      });
    }
    app->Quit();
  });
  ASSERT_TRUE(app->Run().has_value());
  worker.join();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(WinAppLoop, WorkAfterTheLoopEndedNeitherRunsNorWaits) {
  auto app = MakeApp();
  ASSERT_TRUE(app);
  std::optional<std::thread::id> shutdown_on;
  app->OnShutdown([&] { shutdown_on = std::this_thread::get_id(); });
  std::thread quitter([&] { app->Quit(); });
  ASSERT_TRUE(app->Run().has_value());
  quitter.join();
  ASSERT_TRUE(shutdown_on.has_value());
  EXPECT_EQ(*shutdown_on, std::this_thread::get_id());

  // From another thread: the work is dropped, not run there.
  std::atomic<bool> ran{false};
  std::thread caller([&] { app->RunOnUiThreadAndWait([&] { ran = true; }); });
  caller.join();
  EXPECT_FALSE(ran);
  // Events have nowhere to go.
  EXPECT_FALSE(app->Events().Emit("late", "{}"));
  // On the interface thread itself work still runs inline.
  app->RunOnUiThreadAndWait([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(WinAppLoop, QuitOnTheInterfaceThreadBeforeRunEndsTheLoopAtOnce) {
  auto app = MakeApp();
  ASSERT_TRUE(app);
  app->Quit();
  EXPECT_TRUE(app->Run().has_value());
}

TEST(WinAppLoop, WithoutAnInstanceNameEveryProcessRuns) {
  auto app = MakeApp();
  ASSERT_TRUE(app);
  auto remote = app->Register();
  ASSERT_TRUE(remote.has_value()) << remote.error().message();
  EXPECT_FALSE(*remote);
}

TEST(WinAppInstance, TheInstanceNameNamesTheProcessForItsNotificationSwitch) {
  const std::string id = "org.zendro.test.app-id." + std::to_string(GetCurrentProcessId());
  auto app = MakeApp(id);
  ASSERT_TRUE(app);
  EXPECT_EQ(NotificationSwitches{}.app_id, base::process::ToWide(id));
}

TEST(WinAppInstance, ASecondStartSurfacesTheFirstAndEnds) {
  const std::string id = "org.zendro.test.second-start." + std::to_string(GetCurrentProcessId());
  auto first = MakeApp(id);
  ASSERT_TRUE(first);
  auto registered = first->Register();
  ASSERT_TRUE(registered.has_value()) << registered.error().message();
  ASSERT_FALSE(*registered);
  std::optional<std::thread::id> surfaced_on;
  first->OnSecondLaunch([&] {
    surfaced_on = std::this_thread::get_id();
    first->Quit();
  });
  std::optional<base::Result<bool>> second_registered;
  // The second start on an interface thread of its own, as in a second process.
  std::thread second([&] {
    auto app = MakeApp(id);
    if (app) second_registered = app->Register();
  });
  ASSERT_TRUE(first->Run().has_value());
  second.join();
  ASSERT_TRUE(second_registered.has_value());
  ASSERT_TRUE(second_registered->has_value()) << second_registered->error().message();
  EXPECT_TRUE(**second_registered);
  ASSERT_TRUE(surfaced_on.has_value());
  EXPECT_EQ(*surfaced_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace base::window
