// Keyboard focus and activation of a window. The keys belong in the page:
// whenever the window is activated, takes the focus or is brought forward,
// the view is given the keyboard (MoveFocus), and the default handling,
// which would hand it back to the window itself, is skipped.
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
    // An active window gets no second activation: the view is given the
    // keyboard here as well.
    if (!FocusView()) SetFocus(hwnd_);
  });
}

bool WinWebWindow::IsFocused() {
  bool focused = false;
  state_->RunOnUi([&] { focused = hwnd_ && GetActiveWindow() == hwnd_; });
  return focused;
}

bool WinWebWindow::FocusView() {
  return controller_ &&
         SUCCEEDED(controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));
}

bool WinWebWindow::Activated(bool active, bool minimised) {
  if (!active) return false;
  // A minimised window takes no keys until it is restored.
  const bool into_view = !minimised && FocusView();
  Fire(WindowEvent::kFocus);
  return into_view;
}

}  // namespace base::window
