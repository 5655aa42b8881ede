// The tray icon of the Windows form: a notification-area icon
// (Shell_NotifyIconW) owned by a hidden window of the interface thread. A
// left click (or Enter on the focused icon) is the icon's click; the context
// menu opens on a right click, its check marks read again before it shows.
// When Explorer restarts it broadcasts "TaskbarCreated" to top-level windows,
// so the owner is a hidden top-level window (a message-only window would miss
// the broadcast) and the icon is added again then.
//
// Without a notification area (no display, no shell) the icon's state is
// kept and the failure is logged once; the next "TaskbarCreated" tries again.
#ifndef BASE_WINDOW_WIN_WIN_TRAY_H_
#define BASE_WINDOW_WIN_WIN_TRAY_H_

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/window/window.h"

namespace base::window {

// The message the icon's events arrive with at the tray's window
// (NOTIFYICON_VERSION_4: LOWORD(lParam) is the event, wParam the anchor point).
inline constexpr UINT kTrayIconMessage = WM_APP + 0x71;

class WinTray : public Tray {
 public:
  // Runs work on the interface thread and waits for it; inline when called
  // there (Application::RunOnUiThreadAndWait).
  using RunOnUi = std::function<void(const std::function<void()>&)>;
  // Shows the menu at `where` and returns the chosen command (0: none). The
  // default tracks the menu with TrackPopupMenu; tests replace it to read the
  // menu and pick an entry without a user.
  using PopupMenu = std::function<UINT(HWND owner, HMENU menu, POINT where)>;

  // Call on the interface thread: the tray's window belongs to the thread
  // that makes it, and its messages are dispatched by that thread's loop.
  static base::Result<std::unique_ptr<WinTray>> Create(HINSTANCE instance, RunOnUi run_on_ui);
  ~WinTray() override;

  void SetIcon(std::string_view png) override;
  void SetTooltip(std::string_view text) override;
  void SetMenu(std::vector<MenuEntry> entries) override;
  bool Checked(size_t index) override;
  void SetChecked(size_t index, bool checked) override;
  void OnClick(std::function<void()> hook) override;

  // Shows a balloon from the icon (the system shows it as a notification).
  // Fails when the icon is not in the notification area.
  base::Status ShowBalloon(std::string_view title, std::string_view body);
  // Runs on the interface thread when the user clicks the balloon.
  void OnBalloonClick(std::function<void()> hook);

  // Makes the icon again when the notification area's DPI changed (the
  // tray's own window also hears of it: WM_DPICHANGED).
  void FitIconToDpi();
  // The width in pixels of the icon the notification area is given; 0
  // without one.
  int IconWidth();

  // The window the icon's messages go to.
  HWND window() const;
  // True while the icon is in the notification area.
  bool IconShown();
  void SetPopupMenu(PopupMenu popup);

  struct Impl;

 private:
  explicit WinTray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace base::window

#endif  // BASE_WINDOW_WIN_WIN_TRAY_H_
