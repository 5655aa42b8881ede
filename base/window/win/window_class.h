// Small pieces every hidden window of the layer needs.
#ifndef BASE_WINDOW_WIN_WINDOW_CLASS_H_
#define BASE_WINDOW_WIN_WINDOW_CLASS_H_

#include <windows.h>

#include "base/error/error.h"

namespace base::window {

// Registers a window class of `module`; one registered before is fine.
base::Status RegisterWindowClass(HINSTANCE module, const wchar_t* name, WNDPROC procedure);

// For a window procedure: the pointer handed to CreateWindowExW, kept in the
// window's user data from WM_NCCREATE on (null before, and once cleared).
template <typename T>
T* WindowData(HWND window, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace base::window

#endif  // BASE_WINDOW_WIN_WINDOW_CLASS_H_
