#include "base/window/win/window_class.h"

#include <string>

#include "base/process/win_text.h"

namespace base::window {

base::Status RegisterWindowClass(HINSTANCE module, const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  cls.lpfnWndProc = procedure;
  cls.hInstance = module;
  cls.lpszClassName = name;
  if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return base::Fail("register window class: " + base::process::SystemErrorText(GetLastError()));
  return base::Ok();
}

}  // namespace base::window
