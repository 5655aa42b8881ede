#include "base/window/win/png_icon.h"

#include <string>

#include "base/process/win_text.h"

namespace base::window {

base::Result<HICON> IconFromPng(std::string_view png, int size) {
  if (png.empty()) return base::Fail("icon: no image");
  // The call reads the bytes only; the cast drops a const it never uses.
  auto* bits = reinterpret_cast<BYTE*>(const_cast<char*>(png.data()));
  HICON icon = CreateIconFromResourceEx(bits, static_cast<DWORD>(png.size()), TRUE, 0x00030000,
                                        size, size, size == 0 ? LR_DEFAULTSIZE : 0);
  if (!icon) return base::Fail("icon: " + base::process::SystemErrorText(GetLastError()));
  return icon;
}

}  // namespace base::window
