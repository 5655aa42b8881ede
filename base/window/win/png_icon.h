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

}  // namespace base::window

#endif  // BASE_WINDOW_WIN_PNG_ICON_H_
