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

base::Result<DpiIcons> IconsForDpi(std::string_view png, UINT dpi) {
  base::Result<HICON> small_icon = IconFromPng(png, GetSystemMetricsForDpi(SM_CXSMICON, dpi));
  if (!small_icon) return std::unexpected(small_icon.error());
  base::Result<HICON> large_icon = IconFromPng(png, GetSystemMetricsForDpi(SM_CXICON, dpi));
  if (!large_icon) {
    DestroyIcon(*small_icon);
    return std::unexpected(large_icon.error());
  }
  return DpiIcons{*small_icon, *large_icon};
}

int IconWidth(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  int width = 0;
  if (GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap))
    width = bitmap.bmWidth;
  // GetIconInfo hands out copies of the icon's bitmaps.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return width;
}

}  // namespace base::window
