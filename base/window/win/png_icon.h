// Icons from the program's embedded PNG. Windows (Vista on) reads PNG data as
// an icon resource directly, so no decoder of our own is needed.
#ifndef BASE_WINDOW_WIN_PNG_ICON_H_
#define BASE_WINDOW_WIN_PNG_ICON_H_

#include <windows.h>

#include <string_view>

#include "base/error/error.h"

namespace base::window {

// An icon of `size` x `size` pixels (scaled by the system) from PNG data;
// size 0 takes the system's icon size. The caller owns the icon (DestroyIcon).
base::Result<HICON> IconFromPng(std::string_view png, int size);

// A window's or the tray's two icons, sized for a display of `dpi`: the
// small one (title bar, notification area) and the large one (taskbar,
// Alt+Tab, balloons). The caller owns both.
struct DpiIcons {
  HICON small_icon = nullptr;
  HICON large_icon = nullptr;
};
base::Result<DpiIcons> IconsForDpi(std::string_view png, UINT dpi);

// The width in pixels of `icon`'s image; 0 for no icon.
int IconWidth(HICON icon);

}  // namespace base::window

#endif  // BASE_WINDOW_WIN_PNG_ICON_H_
