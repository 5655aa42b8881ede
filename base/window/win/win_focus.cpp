// Keyboard focus and activation of a window.
#include <windows.h>

#include "base/window/win/win_app_state.h"
#include "base/window/win/win_web_window.h"

namespace base::window {

void WinWebWindow::Focus() {
  state_->RunOnUi([&] {
    if (!hwnd_) return;
    if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    SetActiveWindow(hwnd_);
    SetFocus(hwnd_);
  });
}

bool WinWebWindow::IsFocused() {
  bool focused = false;
  state_->RunOnUi([&] { focused = hwnd_ && GetActiveWindow() == hwnd_; });
  return focused;
}

void WinWebWindow::Activated(bool active) {
  if (!active) return;
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  Fire(WindowEvent::kFocus);
}

}  // namespace base::window
