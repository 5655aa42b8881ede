#include "base/window/win/browser_keys.h"

#include "base/window/win/com.h"

namespace base::window {

bool ReloadsOrLeavesPage(UINT virtual_key, bool ctrl, bool alt) {
  switch (virtual_key) {
    case VK_F5:  // with Ctrl or Shift: reload past the cache
    case VK_BROWSER_BACK:
    case VK_BROWSER_FORWARD:
    case VK_BROWSER_REFRESH:
      return true;
    case 'R':
      // Ctrl+Alt is AltGr on many layouts, which types characters.
      return ctrl && !alt;
    case VK_LEFT:
    case VK_RIGHT:
      // Ctrl+Left and Ctrl+Right move by words.
      return alt && !ctrl;
    default:
      return false;
  }
}

HRESULT HoldBrowserKeys(ICoreWebView2Controller* controller) {
  auto handler = MakeCallback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
      IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
      [](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
        if (!args) return S_OK;
        UINT key = 0;
        if (FAILED(args->get_VirtualKey(&key))) return S_OK;
        // The runtime's advice: read Ctrl and Alt from the keyboard's state;
        // the message's context code also tells Alt.
        COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
        const bool alt = GetKeyState(VK_MENU) < 0 ||
                         (SUCCEEDED(args->get_PhysicalKeyStatus(&status)) && status.IsMenuKeyDown);
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        // Down and up alike: the view then acts on neither.
        if (ReloadsOrLeavesPage(key, ctrl, alt)) args->put_Handled(TRUE);
        return S_OK;
      });
  EventRegistrationToken token{};
  return controller->add_AcceleratorKeyPressed(handler.get(), &token);
}

}  // namespace base::window
