// The keys with which a browser reloads its page or walks its history: F5,
// Ctrl+R (with Shift too), Ctrl+F5, Alt+Left and Alt+Right, and a keyboard's
// browser keys. In this program they would throw the page's state away, so
// the view is kept from acting on them; every other key (copy, paste, find,
// zoom) keeps working.
#ifndef BASE_WINDOW_WIN_BROWSER_KEYS_H_
#define BASE_WINDOW_WIN_BROWSER_KEYS_H_

#include <windows.h>

#include "base/window/win/webview2.h"

namespace base::window {

// True for a key (a Win32 virtual key) that reloads the page or leaves it,
// with Ctrl and Alt held or not as given. Shift changes none of them.
bool ReloadsOrLeavesPage(UINT virtual_key, bool ctrl, bool alt);

// Marks those keys handled when they reach the view of `controller`, so
// that neither the browser nor the page acts on them.
HRESULT HoldBrowserKeys(ICoreWebView2Controller* controller);

}  // namespace base::window

#endif  // BASE_WINDOW_WIN_BROWSER_KEYS_H_
