// The top-level window: messages sent to the real window reach the closing
// hook and the event hooks, and Show, Hide, Restore and Focus do what they
// say. The view inside follows the window's size, place and visibility.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/window/win/png_icon.h"
#include "base/window/win/testing/window_harness.h"

namespace base::window {
namespace {

using testing::WindowHarness;

class WindowEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h_.window().OnEvent([this](WindowEvent event) {
      std::lock_guard lock(mu_);
      events_.push_back(event);
    });
  }
  // The events since the last call.
  std::vector<WindowEvent> TakeEvents() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, {});
  }
  bool SawEvent(WindowEvent event) {
    return WindowHarness::WaitFor([&] {
      std::lock_guard lock(mu_);
      return std::find(events_.begin(), events_.end(), event) != events_.end();
    });
  }
  HWND Hwnd() { return FindWindowW(L"ZendroWebWindow", L"window test"); }

  WindowHarness h_;
  std::mutex mu_;  // guards events_
  std::vector<WindowEvent> events_;
};

TEST_F(WindowEventsTest, TheClosingHookCancelsACloseAndTheShellHides) {
  int asked = 0;
  h_.window().OnClosing([&] {
    ++asked;
    h_.window().Hide();  // what the shell does: on the interface thread, inline
    return true;
  });
  h_.Run([&] {
    ASSERT_TRUE(h_.WaitForPage());
    HWND hwnd = Hwnd();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(h_.window().IsVisible());
    TakeEvents();
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(h_.window().IsVisible());
    EXPECT_EQ(TakeEvents(), std::vector<WindowEvent>{WindowEvent::kHide});
    EXPECT_TRUE(h_.Journal("visible 0").size() >= 1);

    h_.window().Show();
    EXPECT_TRUE(h_.window().IsVisible());
    EXPECT_TRUE(SawEvent(WindowEvent::kShow));
  });
}

TEST_F(WindowEventsTest, ACloseNobodyCancelsDestroysTheWindowAndItsView) {
  h_.Run([&] {
    ASSERT_TRUE(h_.WaitForPage());
    HWND hwnd = Hwnd();
    ASSERT_NE(hwnd, nullptr);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(h_.window().IsVisible());
    EXPECT_FALSE(h_.window().Exists());
    EXPECT_FALSE(h_.Journal("close").empty());
    // What is asked of a window that is gone does nothing.
    h_.window().Show();
    h_.window().Focus();
    EXPECT_FALSE(h_.window().IsVisible());
  });
}

TEST_F(WindowEventsTest, AWindowMadeHiddenIsNeverShownUntilShow) {
  h_.Run([&] {
    ASSERT_TRUE(h_.WaitForPage());
    std::shared_ptr<Window> hidden = h_.app().NewWindow(
        {.title = "hidden test", .width = 320, .height = 200, .start_hidden = true});
    HWND hwnd = FindWindowW(L"ZendroWebWindow", L"hidden test");
    ASSERT_NE(hwnd, nullptr);
    // Its view is made and its page loads all the same.
    EXPECT_TRUE(WindowHarness::WaitFor([&] { return h_.app().PageLoaded(*hidden); }));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_FALSE(hidden->IsVisible());
    EXPECT_TRUE(hidden->Exists());
    hidden->Show();
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(hidden->IsVisible());
  });
}

TEST_F(WindowEventsTest, AWindowDroppedOnAnotherThreadGoesOnTheInterfaceThread) {
  h_.Run([&] {
    ASSERT_TRUE(h_.WaitForPage());
    HWND hwnd = Hwnd();
    ASSERT_NE(hwnd, nullptr);
    h_.window_ptr().reset();
    EXPECT_TRUE(WindowHarness::WaitFor([&] { return !IsWindow(hwnd); }));
    EXPECT_FALSE(h_.Journal("close").empty());
  });
}

TEST_F(WindowEventsTest, MinimiseRestoreHideShowAndFocusReachTheHooks) {
  h_.Run([&] {
    ASSERT_TRUE(h_.WaitForPage());
    HWND hwnd = Hwnd();
    ASSERT_NE(hwnd, nullptr);
    TakeEvents();

    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(SawEvent(WindowEvent::kMinimise));
    EXPECT_FALSE(h_.window().IsVisible());
    h_.window().Restore();
    EXPECT_TRUE(SawEvent(WindowEvent::kUnminimise));
    EXPECT_TRUE(h_.window().IsVisible());

    h_.window().Hide();
    EXPECT_TRUE(SawEvent(WindowEvent::kHide));
    EXPECT_FALSE(h_.window().IsVisible());
    h_.window().Show();
    EXPECT_TRUE(SawEvent(WindowEvent::kShow));

    // The window is active already; what it is told when it becomes so.
    TakeEvents();
    h_.Mark();
    SendMessageW(hwnd, WM_ACTIVATE, WA_CLICKACTIVE, 0);
    EXPECT_TRUE(SawEvent(WindowEvent::kFocus));
    EXPECT_FALSE(h_.Journal("focus").empty());  // the view takes the keyboard
    h_.window().Focus();
    EXPECT_TRUE(h_.window().IsFocused());
  });
}

// The keys go to the page: the view is given the keyboard when it is made in
// an active window, whenever the window is activated or takes the focus, and
// when the window is brought forward (a second start, the tray's "open"),
// and the window itself never keeps it.
TEST_F(WindowEventsTest, TheKeyboardGoesIntoThePage) {
  h_.Run([&] {
    ASSERT_TRUE(h_.WaitForPage());
    HWND hwnd = Hwnd();
    ASSERT_NE(hwnd, nullptr);
    // Shown, and so activated, before the view was there.
    ASSERT_TRUE(h_.window().IsFocused());
    const auto lines = h_.Journal();
    const auto made = std::find(lines.begin(), lines.end(), "controller");
    ASSERT_NE(made, lines.end());
    EXPECT_NE(std::find(made, lines.end(), "focus 0"), lines.end());

    // Activation: the view takes the keyboard, and the default handling
    // does not hand it back to the window.
    h_.OnUi([] { SetFocus(nullptr); });
    h_.Mark();
    SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(h_.Journal("focus"), std::vector<std::string>{"focus 0"});
    HWND focused = hwnd;
    h_.OnUi([&] { focused = GetFocus(); });
    EXPECT_NE(focused, hwnd);

    // The window taking the focus passes it on.
    h_.Mark();
    h_.OnUi([&] { SetFocus(hwnd); });
    EXPECT_EQ(h_.Journal("focus"), std::vector<std::string>{"focus 0"});

    // Brought forward while already active: no activation comes, and still
    // the page gets the keys.
    h_.Mark();
    h_.window().Focus();
    EXPECT_FALSE(h_.Journal("focus").empty());
    // Hidden to the tray and opened from it again.
    h_.window().Hide();
    h_.Mark();
    h_.window().Restore();
    h_.window().Show();
    h_.window().Focus();
    EXPECT_FALSE(h_.Journal("focus").empty());
    EXPECT_TRUE(h_.window().IsFocused());

    // A minimised window takes no keys until it is restored.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    h_.Mark();
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, TRUE), 0);
    EXPECT_TRUE(h_.Journal("focus").empty());
  });
}

// A PNG of 2 x 2 pixels: the icons are scaled from it to any size.
const std::string kIconPng(
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x02"
    "\x00\x00\x00\x02\x08\x06\x00\x00\x00\x72\xB6\x0D\x24\x00\x00\x00\x11\x49\x44"
    "\x41\x54\x78\x9C\x63\x90\x56\x33\xFB\x0F\xC2\x0C\x30\x06\x00\x2F\x32\x05\xD9"
    "\x2B\x39\x7C\x18\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
    74);

TEST(WindowIcons, AreMadeAgainForTheNewDpi) {
  WindowHarness h(testing::StandInRuntimeFolder(),
                  [](WinOptions& options) { options.icon_png = kIconPng; });
  h.Run([&] {
    ASSERT_TRUE(h.WaitForPage());
    HWND hwnd = FindWindowW(L"ZendroWebWindow", L"window test");
    ASSERT_NE(hwnd, nullptr);
    const auto width = [&](WPARAM which) {
      auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, which, 0));
      return IconWidth(icon);
    };
    const UINT start = GetDpiForWindow(hwnd);
    EXPECT_EQ(width(ICON_SMALL), GetSystemMetricsForDpi(SM_CXSMICON, start));
    EXPECT_EQ(width(ICON_BIG), GetSystemMetricsForDpi(SM_CXICON, start));

    // Moved to a display of twice the scale.
    const UINT dpi = start * 2;
    ASSERT_NE(GetSystemMetricsForDpi(SM_CXSMICON, dpi), GetSystemMetricsForDpi(SM_CXSMICON, start));
    RECT place{};
    GetWindowRect(hwnd, &place);
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&place));
    EXPECT_EQ(width(ICON_SMALL), GetSystemMetricsForDpi(SM_CXSMICON, dpi));
    EXPECT_EQ(width(ICON_BIG), GetSystemMetricsForDpi(SM_CXICON, dpi));
  });
}

TEST_F(WindowEventsTest, TheViewFollowsTheWindowsSizeAndPlace) {
  h_.Run([&] {
    ASSERT_TRUE(h_.WaitForPage());
    HWND hwnd = Hwnd();
    ASSERT_NE(hwnd, nullptr);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The size was asked for the client area.
    EXPECT_EQ(client.right - client.left, MulDiv(640, GetDpiForWindow(hwnd), 96));
    EXPECT_EQ(client.bottom - client.top, MulDiv(480, GetDpiForWindow(hwnd), 96));

    h_.Mark();
    SetWindowPos(hwnd, nullptr, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_FALSE(h_.Journal("moved").empty());
    SetWindowPos(hwnd, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(hwnd, &client);
    auto bounds = h_.Journal("bounds ");
    ASSERT_FALSE(bounds.empty());
    EXPECT_EQ(bounds.back(),
              "bounds " + std::to_string(client.right) + " " + std::to_string(client.bottom));
  });
}

}  // namespace
}  // namespace base::window
