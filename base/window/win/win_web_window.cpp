// The top-level window: made at the size asked in device-independent
// pixels, its messages turned into the window's events, and the view kept
// to its client area.
#include "base/window/win/win_web_window.h"

#include <fmt/core.h>
#include <windows.h>

#include "base/process/win_text.h"
#include "base/window/win/png_icon.h"
#include "base/window/win/win_app_state.h"

namespace base::window {

using base::process::ToWide;

WinWebWindow::~WinWebWindow() {
  // Destroyed on whichever thread dropped the last reference: the window
  // goes on the interface thread.
  HWND hwnd = hwnd_;
  // From now on the window's messages no longer reach this object.
  if (hwnd) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  auto controller = controller_;
  HBRUSH brush = background_;
  HICON icon = icon_;
  HICON large_icon = large_icon_;
  controller_ = nullptr;
  view_ = nullptr;
  auto destroy = [hwnd, controller, brush, icon, large_icon] {
    if (controller) controller->Close();
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    if (brush) DeleteObject(brush);
    if (icon) DestroyIcon(icon);
    if (large_icon) DestroyIcon(large_icon);
  };
  if (state_->OnUiThread()) {
    destroy();
  } else {
    state_->Post(destroy);
  }
}

void WinWebWindow::Build() {
  const Colour& bg = options_.background;
  background_ = CreateSolidBrush(RGB(bg.r, bg.g, bg.b));
  std::wstring title = ToWide(options_.title);
  hwnd_ = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                          CW_USEDEFAULT, options_.width, options_.height, nullptr, nullptr,
                          state_->instance, this);
  if (!hwnd_) {
    fmt::print(stderr, "window: cannot make the window ({})\n", GetLastError());
    return;
  }
  // The size is asked in device-independent pixels for the client area.
  const UINT dpi = GetDpiForWindow(hwnd_);
  RECT frame{0, 0, MulDiv(options_.width, dpi, 96), MulDiv(options_.height, dpi, 96)};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  MakeIcons(dpi);
  // A window made hidden is never shown, not even for a moment, until Show.
  if (!options_.start_hidden) {
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
  }
  state_->NeedEnvironment(shared_from_this());
}

void WinWebWindow::MakeIcons(UINT dpi) {
  if (state_->options.icon_png.empty() || !hwnd_) return;
  base::Result<DpiIcons> made = IconsForDpi(state_->options.icon_png, dpi);
  if (!made) {
    fmt::print(stderr, "window: {}\n", made.error().message());
    return;
  }
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(made->small_icon));
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(made->large_icon));
  // The window no longer shows the old ones.
  if (icon_) DestroyIcon(icon_);
  if (large_icon_) DestroyIcon(large_icon_);
  icon_ = made->small_icon;
  large_icon_ = made->large_icon;
}

LRESULT CALLBACK WinWebWindow::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* w = reinterpret_cast<WinWebWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!w) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (!w->hwnd_) w->hwnd_ = hwnd;
  return w->Handle(message, wparam, lparam);
}

LRESULT WinWebWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = hwnd_;
  switch (message) {
    case WM_CLOSE:
      if (AskClose()) return 0;
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      DropView();
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      return 0;
    case WM_ERASEBKGND: {
      RECT r{};
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, background_);
      return 1;
    }
    case WM_SHOWWINDOW:
      // lparam set: shown or hidden with another window, not by itself.
      if (lparam == 0) {
        ShowView(wparam != 0 && !IsIconic(hwnd));
        Fire(wparam ? WindowEvent::kShow : WindowEvent::kHide);
      }
      break;
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) {
        if (!iconified_) {
          iconified_ = true;
          ShowView(false);
          Fire(WindowEvent::kMinimise);
        }
      } else {
        FitView();
        if (iconified_) {
          iconified_ = false;
          ShowView(true);
          Fire(WindowEvent::kUnminimise);
        }
      }
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_ACTIVATE:
      if (Activated(LOWORD(wparam) != WA_INACTIVE, HIWORD(wparam) != 0)) return 0;
      break;
    case WM_SETFOCUS:
      // The window itself takes no keys: they go on to the page.
      if (FocusView()) return 0;
      break;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      // Icons are bitmaps of one size: made again for the new one.
      MakeIcons(LOWORD(wparam));
      state_->DpiChanged();
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace base::window
