// The GTK window layer on a real display (run under Xvfb and a private
// session bus): work handed to the interface thread runs there, and nobody
// waits for ever on a loop that has ended.
#include "base/window/gtk/gtk_application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace base::window {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPage = "<!doctype html><html><body><p>window test</p></body></html>";

// A web view window on a page of our own scheme; `open_browser` is what the
// page's "open in browser" requests reach, on the interface thread.
struct TestApp {
  std::unique_ptr<GtkApp> app;
  std::shared_ptr<Window> window;

  explicit TestApp(std::string id, std::function<void(const std::string&)> open_browser = {},
                   bool start_hidden = false) {
    GtkOptions options;
    options.application_id = std::move(id);
    options.name = "window-test";
    options.assets = [](std::string_view path) -> std::optional<Asset> {
      if (path != "/") return std::nullopt;
      return Asset{kPage, "text/html; charset=utf-8"};
    };
    if (open_browser) options.open_browser = std::move(open_browser);
    auto created = GtkApp::Create(std::move(options));
    if (!created) {
      ADD_FAILURE() << created.error().message();
      return;
    }
    app = std::move(*created);
    auto remote = app->Register();
    EXPECT_TRUE(remote.has_value() && !*remote);
    window = app->NewWindow(
        {.title = "window test", .width = 400, .height = 300, .start_hidden = start_hidden});
  }

  // Waits (off the interface thread) until the page has loaded; the bound
  // only guards against a hang.
  bool WaitForPage() {
    for (int i = 0; i < 120'000; ++i) {
      if (app->PageLoaded(*window)) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
};

TEST(GtkAppLoop, ScriptResultPendingWhenTheLoopEndsFails) {
  TestApp t("org.zendro.WindowTestPending", [&](const std::string&) { t.app->Quit(); });
  ASSERT_TRUE(t.app);
  std::optional<base::Result<std::string>> result;
  std::thread driver([&] {
    if (!t.WaitForPage()) {
      ADD_FAILURE() << "the page did not load";
      t.app->Quit();
      return;
    }
    // The page asks the host to open a link, which quits the loop, and then
    // holds its script in an alert that nobody answers: its result never
    // comes.
    result = t.app->EvaluateForTest(
        *t.window,
        "document.dispatchEvent(new CustomEvent('zendro:host',{cancelable:true,"
        "detail:JSON.stringify({kind:'browser',callId:1,url:'https://example.com/'})}));"
        "alert('held');1");
  });
  ASSERT_TRUE(t.app->Run().has_value());
  driver.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
}

TEST(GtkAppLoop, WorkAfterTheLoopEndedNeitherRunsNorWaits) {
  TestApp t("org.zendro.WindowTestEnded");
  ASSERT_TRUE(t.app);
  std::thread driver([&] {
    EXPECT_TRUE(t.WaitForPage());
    auto title = t.app->EvaluateForTest(*t.window, "document.body.innerText");
    EXPECT_EQ(title.value_or(""), "\"window test\"");
    t.app->Quit();
  });
  ASSERT_TRUE(t.app->Run().has_value());
  driver.join();

  // From another thread: the work is dropped, not run there.
  std::atomic<bool> ran{false};
  std::optional<base::Result<std::string>> late;
  std::thread caller([&] {
    t.app->RunOnUiThreadAndWait([&] { ran = true; });
    late = t.app->EvaluateForTest(*t.window, "1");
  });
  caller.join();
  EXPECT_FALSE(ran);
  ASSERT_TRUE(late.has_value());
  EXPECT_FALSE(late->has_value());
  // On the interface thread itself the script starts, and its result,
  // which no loop will deliver, is not waited for.
  EXPECT_FALSE(t.app->EvaluateForTest(*t.window, "1").has_value());
}

TEST(GtkAppLoop, WorkHandedOverBeforeTheLoopRunsOnTheInterfaceThread) {
  TestApp t("org.zendro.WindowTestEarly");
  ASSERT_TRUE(t.app);
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<bool> handing{false};
  std::optional<std::thread::id> ran_on;
  std::thread early([&] {
    handing = true;
    t.app->RunOnUiThreadAndWait([&] { ran_on = std::this_thread::get_id(); });
    t.app->Quit();
  });
  while (!handing) std::this_thread::yield();
  ASSERT_TRUE(t.app->Run().has_value());
  early.join();
  ASSERT_TRUE(ran_on.has_value());
  EXPECT_EQ(*ran_on, ui);
}

TEST(GtkAppWindow, AWindowMadeHiddenLoadsItsPageAndAppearsAtShow) {
  TestApp t("org.zendro.WindowTestHidden", {}, /*start_hidden=*/true);
  ASSERT_TRUE(t.app);
  std::thread driver([&] {
    EXPECT_TRUE(t.WaitForPage());
    auto text = t.app->EvaluateForTest(*t.window, "document.body.innerText");
    EXPECT_EQ(text.value_or(""), "\"window test\"");
    EXPECT_FALSE(t.window->IsVisible());
    EXPECT_TRUE(t.window->Exists());
    t.window->Show();
    EXPECT_TRUE(t.window->IsVisible());
    t.app->Quit();
  });
  ASSERT_TRUE(t.app->Run().has_value());
  driver.join();
}

}  // namespace
}  // namespace base::window
