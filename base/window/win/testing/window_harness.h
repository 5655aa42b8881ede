// A WinApp with one window over the stand-in runtime, for tests that need a
// display: the test's steps run on a thread of their own while the test's
// main thread runs the message loop, and wait for what the stand-in records.
#ifndef BASE_WINDOW_WIN_TESTING_WINDOW_HARNESS_H_
#define BASE_WINDOW_WIN_TESTING_WINDOW_HARNESS_H_

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "base/window/bridge_protocol.h"
#include "base/window/win/testing/stand_in_client.h"
#include "base/window/win/win_application.h"

namespace base::window::testing {

inline constexpr std::string_view kTestPage = "<!doctype html><p>window test</p>";

class WindowHarness {
 public:
  // `runtime` is the runtime folder the layer is pointed at; `adjust`
  // changes the options before the application is made.
  explicit WindowHarness(const std::filesystem::path& runtime = StandInRuntimeFolder(),
                         std::function<void(WinOptions&)> adjust = {})
      : runtime_("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime.string().c_str()) {
    WinOptions options;
    options.name = "window-test";
    options.storage_dir = data_.path() / "WebView2";
    options.dev_tools = false;
    options.language = "en";
    options.assets = [](std::string_view path) -> std::optional<Asset> {
      if (path != "/" && path != "/index.html") return std::nullopt;
      return Asset{kTestPage, "text/html; charset=utf-8"};
    };
    options.open_browser = [this](const std::string& url) {
      std::lock_guard lock(mu_);
      opened_.push_back(url);
    };
    options.ask_user = [this](const std::string& title, const std::string& text) {
      std::lock_guard lock(mu_);
      asked_.push_back(title + "\n" + text);
      return answer_.load();
    };
    if (adjust) adjust(options);
    storage_ = options.storage_dir;
    auto app = WinApp::Create(std::move(options));
    if (!app) {
      ADD_FAILURE() << app.error().message();
      return;
    }
    app_ = std::move(*app);
    mark_ = StandInJournal().size();
    window_ = app_->NewWindow({.title = "window test",
                               .width = 640,
                               .height = 480,
                               .background = {0x1B, 0x26, 0x36, 0xFF}});
  }

  WinApp& app() { return *app_; }
  Window& window() { return *window_; }
  std::shared_ptr<Window>& window_ptr() { return window_; }
  const std::filesystem::path& storage() const { return storage_; }

  // Runs the loop until `steps` (on a thread of their own) are done.
  void Run(const std::function<void()>& steps) {
    ASSERT_TRUE(app_);
    std::thread driver([&] {
      steps();
      app_->Quit();
    });
    auto status = app_->Run();
    driver.join();
    EXPECT_TRUE(status.has_value()) << status.error().message();
  }

  // Waits (off the interface thread) until `condition` holds; the bound only
  // guards against a hang.
  static bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 60'000; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // The stand-in's journal lines since this harness made its window.
  std::vector<std::string> Journal(std::string_view prefix = "") {
    auto all = StandInJournal();
    std::vector<std::string> lines;
    for (size_t i = mark_; i < all.size(); ++i) {
      if (all[i].starts_with(prefix)) lines.push_back(all[i]);
    }
    return lines;
  }
  bool WaitForLine(const std::string& line) {
    return WaitFor([&] {
      for (const std::string& l : Journal()) {
        if (l == line) return true;
      }
      return false;
    });
  }
  // Waits until this harness's view has navigated to the page and the page
  // was let in. Work an earlier view left with the runtime may still come in
  // between, so only what follows this view's navigation counts.
  bool WaitForPage() {
    const std::string page = std::string(kWebView2Origin) + "/";
    return WaitFor([&] {
      bool navigated = false;
      for (const std::string& l : Journal()) {
        if (l == "navigate " + page) navigated = true;
        if (navigated && l == "allowed " + page) return true;
      }
      return false;
    });
  }
  // Starts counting journal lines from now.
  void Mark() { mark_ = StandInJournal().size(); }

  // Runs `work` on the interface thread and waits for it.
  void OnUi(const std::function<void()>& work) { app_->RunOnUiThreadAndWait(work); }

  std::vector<std::string> Opened() {
    std::lock_guard lock(mu_);
    return opened_;
  }
  std::vector<std::string> Asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }
  // What the user answers the layer's questions from now on (at first, yes).
  void Answer(bool yes) { answer_ = yes; }

 private:
  base::testing::ScopedEnv runtime_;
  base::testing::ScopedTempDir data_{"zk-window-test"};
  std::filesystem::path storage_;
  std::unique_ptr<WinApp> app_;
  std::shared_ptr<Window> window_;
  size_t mark_ = 0;
  std::mutex mu_;  // guards opened_ and asked_
  std::vector<std::string> opened_;
  std::vector<std::string> asked_;
  std::atomic<bool> answer_{true};
};

}  // namespace base::window::testing

#endif  // BASE_WINDOW_WIN_TESTING_WINDOW_HARNESS_H_
