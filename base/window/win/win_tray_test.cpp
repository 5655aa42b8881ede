#include "base/window/win/win_tray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include "base/window/win/png_icon.h"
#include "base/window/win/testdata/ui_thread.h"

namespace base::window {
namespace {

using ::testing::ElementsAre;

using testing::AppIconPng;

// The menu as shown: one line per entry, "-" for a separator, "[x] " or
// "[ ] " before a checkable entry's label.
std::vector<std::string> Describe(HMENU menu) {
  std::vector<std::string> lines;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    UINT state = GetMenuState(menu, i, MF_BYPOSITION);
    if (state & MF_SEPARATOR) {
      lines.push_back("-");
      continue;
    }
    wchar_t label[128] = {};
    GetMenuStringW(menu, i, label, 128, MF_BYPOSITION);
    int n = WideCharToMultiByte(CP_UTF8, 0, label, -1, nullptr, 0, nullptr, nullptr);
    std::string text(n - 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, label, -1, text.data(), n, nullptr, nullptr);
    lines.push_back(((state & MF_CHECKED) ? "[x] " : "") + text);
  }
  return lines;
}

class WinTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tray_ = testing::MakeTray(ui_);
    ASSERT_NE(tray_, nullptr);
  }
  void TearDown() override { tray_.reset(); }

  // What the notification area sends for `event`, as the shell sends it.
  void IconEvent(UINT event) {
    SendMessageW(tray_->window(), kTrayIconMessage, MAKEWPARAM(100, 200), MAKELPARAM(event, 1));
  }

  testing::UiThread ui_;
  std::unique_ptr<WinTray> tray_;
};

TEST_F(WinTrayTest, TheIconGoesIntoTheNotificationAreaAndComesBackAfterExplorerRestarts) {
  EXPECT_FALSE(tray_->IconShown());
  tray_->SetTooltip("Zendro");
  tray_->SetIcon(AppIconPng());
  ASSERT_TRUE(tray_->IconShown());

  SendMessageW(tray_->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(tray_->IconShown());

  tray_->SetTooltip(
      "Zendro, with a tooltip longer than the notification area's field of "
      "one hundred and twenty-eight characters, which is cut short 😀😀😀😀😀");
  EXPECT_TRUE(tray_->IconShown());
}

TEST_F(WinTrayTest, TheIconIsMadeAgainForTheNewDpi) {
  EXPECT_EQ(tray_->IconWidth(), 0);
  tray_->SetIcon(AppIconPng());
  UINT start = GetDpiForWindow(tray_->window());
  if (start == 0) start = GetDpiForSystem();
  EXPECT_EQ(tray_->IconWidth(), GetSystemMetricsForDpi(SM_CXSMICON, start));
  // Asked again without a change: the same size.
  tray_->FitIconToDpi();
  EXPECT_EQ(tray_->IconWidth(), GetSystemMetricsForDpi(SM_CXSMICON, start));

  // The display the notification area is on now has twice the scale.
  const UINT dpi = start * 2;
  ASSERT_NE(GetSystemMetricsForDpi(SM_CXSMICON, dpi), GetSystemMetricsForDpi(SM_CXSMICON, start));
  RECT place{0, 0, 0, 0};
  SendMessageW(tray_->window(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
               reinterpret_cast<LPARAM>(&place));
  EXPECT_EQ(tray_->IconWidth(), GetSystemMetricsForDpi(SM_CXSMICON, dpi));
}

TEST_F(WinTrayTest, ALeftClickOrEnterIsTheIconsClickOnTheInterfaceThread) {
  int clicks = 0;
  bool on_ui = true;
  tray_->OnClick([&] {
    ++clicks;
    on_ui = on_ui && ui_.OnThread();
  });
  IconEvent(NIN_SELECT);
  IconEvent(NIN_KEYSELECT);
  IconEvent(WM_MOUSEMOVE);
  IconEvent(WM_LBUTTONDOWN);
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(on_ui);
}

TEST_F(WinTrayTest, TheMenuReadsItsCheckMarkBeforeShowingAndFlipsItBeforeTheHandler) {
  bool autostart = true;
  std::vector<std::string> ran;
  bool checked_in_handler = true;
  std::vector<MenuEntry> entries(6);
  entries[0] = {.label = "打开 Zendro", .on_click = [&] { ran.push_back("open"); }};
  entries[1] = {.label = "今日学习", .on_click = [&] { ran.push_back("study"); }};
  entries[2].kind = MenuEntry::Kind::kSeparator;
  entries[3] = {.kind = MenuEntry::Kind::kCheckbox,
                .label = "开机自动启动",
                .on_click =
                    [&] {
                      ran.push_back("autostart");
                      checked_in_handler = tray_->Checked(3);
                      // The change failed: the handler puts the mark back.
                      tray_->SetChecked(3, !checked_in_handler);
                    },
                .refresh_checked = [&] { return autostart; }};
  entries[4].kind = MenuEntry::Kind::kSeparator;
  entries[5] = {.label = "退出", .on_click = [&] { ran.push_back("quit"); }};
  tray_->SetMenu(std::move(entries));

  std::vector<std::vector<std::string>> shown;
  UINT choose = 4;  // the checkbox's command: its position plus one
  tray_->SetPopupMenu([&](HWND owner, HMENU menu, POINT where) {
    EXPECT_EQ(owner, tray_->window());
    EXPECT_EQ(where.x, 100);
    EXPECT_EQ(where.y, 200);
    shown.push_back(Describe(menu));
    return choose;
  });

  IconEvent(WM_CONTEXTMENU);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_THAT(shown[0],
              ElementsAre("打开 Zendro", "今日学习", "-", "[x] 开机自动启动", "-", "退出"));
  EXPECT_THAT(ran, ElementsAre("autostart"));
  EXPECT_FALSE(checked_in_handler);
  EXPECT_TRUE(tray_->Checked(3));

  // Outside state changed while the menu was closed: the mark follows it.
  autostart = false;
  choose = 0;  // the user dismissed the menu
  IconEvent(WM_CONTEXTMENU);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1][3], "开机自动启动");
  EXPECT_THAT(ran, ElementsAre("autostart"));

  for (UINT command : {1u, 2u, 6u, 3u, 99u}) {
    choose = command;
    IconEvent(WM_CONTEXTMENU);
  }
  EXPECT_THAT(ran, ElementsAre("autostart", "open", "study", "quit"));
}

TEST_F(WinTrayTest, CallsFromOtherThreadsReachTheInterfaceThread) {
  std::vector<MenuEntry> entries(1);
  entries[0] = {.kind = MenuEntry::Kind::kCheckbox, .label = "x", .checked = false};
  std::thread([&] {
    tray_->SetIcon(AppIconPng());
    tray_->SetMenu(std::move(entries));
    tray_->SetChecked(0, true);
    tray_->SetChecked(7, true);  // past the end: ignored
  }).join();
  EXPECT_TRUE(tray_->IconShown());
  EXPECT_TRUE(tray_->Checked(0));
  EXPECT_FALSE(tray_->Checked(7));
}

TEST_F(WinTrayTest, TheSystemMenuRunsTheEntryTheUserPicks) {
  std::vector<std::string> ran;
  std::vector<MenuEntry> entries(3);
  entries[0] = {.label = "打开 Zendro", .on_click = [&] { ran.push_back("open"); }};
  entries[1].kind = MenuEntry::Kind::kSeparator;
  entries[2] = {.label = "退出", .on_click = [&] { ran.push_back("quit"); }};
  tray_->SetMenu(std::move(entries));
  // The user: once the menu is up, down twice (over the separator) and Enter.
  std::thread user([] {
    HWND menu = nullptr;
    while (!(menu = FindWindowW(L"#32768", nullptr)) || !IsWindowVisible(menu)) Sleep(10);
    for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(menu, WM_KEYDOWN, key, 0);
  });
  IconEvent(WM_CONTEXTMENU);
  user.join();
  EXPECT_THAT(ran, ElementsAre("quit"));
}

TEST(PngIconTest, ReadsThePngAtTheAskedSizeAndRefusesOtherBytes) {
  auto icon = IconFromPng(AppIconPng(), 32);
  ASSERT_TRUE(icon.has_value()) << icon.error().message();
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(*icon, &info));
  BITMAP bitmap{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
  EXPECT_EQ(bitmap.bmWidth, 32);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(*icon);

  EXPECT_FALSE(IconFromPng("", 32).has_value());
  EXPECT_FALSE(IconFromPng("not a picture at all", 32).has_value());
}

}  // namespace
}  // namespace base::window
