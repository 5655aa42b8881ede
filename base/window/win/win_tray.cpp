#include "base/window/win/win_tray.h"

#include <fmt/core.h>
#include <shellapi.h>
#include <windowsx.h>

#include <atomic>
#include <mutex>

#include "base/process/win_text.h"
#include "base/window/win/png_icon.h"
#include "base/window/win/window_class.h"

namespace base::window {

namespace {

using base::process::SystemErrorText;
using base::process::ToWide;

constexpr wchar_t kTrayWindowClass[] = L"base.window.WinTray";
constexpr UINT kIconId = 1;

// Copies `text` into a fixed field of N characters (its terminator
// included), cut short without splitting a surrogate pair.
template <size_t N>
void CopyField(wchar_t (&field)[N], std::wstring_view text) {
  size_t n = std::min(text.size(), N - 1);
  if (n > 0 && n < text.size() && IS_HIGH_SURROGATE(text[n - 1])) --n;
  text.copy(field, n);
  field[n] = L'\0';
}

UINT DefaultPopup(HWND owner, HMENU menu, POINT where) {
  UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  return static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | align,
                     where.x, where.y, 0, owner, nullptr));
}

}  // namespace

struct WinTray::Impl {
  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  RunOnUi run_on_ui;
  UINT taskbar_created = 0;
  std::atomic<bool> added{false};

  // Interface thread only.
  HICON icon = nullptr;
  HICON large_icon = nullptr;  // for the balloon
  UINT icon_dpi = 0;           // the DPI they were made for
  bool warned = false;

  std::mutex mu;    // guards the fields below
  std::string png;  // the icon's image
  std::wstring tooltip;
  std::vector<MenuEntry> entries;
  std::function<void()> click;
  std::function<void()> balloon_click;
  PopupMenu popup = DefaultPopup;

  NOTIFYICONDATAW Data(UINT flags) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = kIconId;
    data.uFlags = flags;
    return data;
  }

  // Puts the icon into the notification area, or updates it when it is
  // already there (Explorer may keep it across the broadcast).
  void AddIcon() {
    if (!icon) return;
    NOTIFYICONDATAW data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    data.uCallbackMessage = kTrayIconMessage;
    data.hIcon = icon;
    {
      std::lock_guard lock(mu);
      CopyField(data.szTip, tooltip);
    }
    bool ok = Shell_NotifyIconW(NIM_ADD, &data) || Shell_NotifyIconW(NIM_MODIFY, &data);
    if (ok) {
      data.uVersion = NOTIFYICON_VERSION_4;
      Shell_NotifyIconW(NIM_SETVERSION, &data);
    } else if (!warned) {
      warned = true;
      fmt::print(stderr, "tray: the notification area is not available; the icon is not shown\n");
    }
    added = ok;
  }

  // The DPI of the tray's window: that of the display the taskbar's
  // notification area is on.
  UINT Dpi() const {
    UINT dpi = GetDpiForWindow(window);
    return dpi ? dpi : GetDpiForSystem();
  }

  // Makes the icons from the image at `dpi` and hands them to the
  // notification area. Interface thread only.
  void MakeIcon(UINT dpi) {
    std::string image;
    {
      std::lock_guard lock(mu);
      image = png;
    }
    if (image.empty()) return;
    base::Result<DpiIcons> made = IconsForDpi(image, dpi);
    if (!made) {
      fmt::print(stderr, "tray: {}\n", made.error().message());
      return;
    }
    std::swap(icon, made->small_icon);
    std::swap(large_icon, made->large_icon);
    icon_dpi = dpi;
    NOTIFYICONDATAW data = Data(NIF_ICON);
    data.hIcon = icon;
    ModifyIcon(data);
    // The replaced ones.
    if (made->small_icon) DestroyIcon(made->small_icon);
    if (made->large_icon) DestroyIcon(made->large_icon);
  }

  void ModifyIcon(NOTIFYICONDATAW& data) {
    if (!added) {
      AddIcon();
      return;
    }
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) AddIcon();
  }

  // Asks the entries that follow outside state for their check marks.
  void Refresh() {
    std::vector<std::pair<size_t, std::function<bool()>>> refreshers;
    {
      std::lock_guard lock(mu);
      for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].refresh_checked) refreshers.emplace_back(i, entries[i].refresh_checked);
    }
    for (auto& [index, read] : refreshers) {
      bool checked = read();
      std::lock_guard lock(mu);
      if (index < entries.size()) entries[index].checked = checked;
    }
  }

  void ShowMenu(POINT where) {
    Refresh();
    HMENU menu = CreatePopupMenu();
    PopupMenu show;
    {
      std::lock_guard lock(mu);
      for (size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        if (e.kind == MenuEntry::Kind::kSeparator) {
          AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
          continue;
        }
        UINT flags = MF_STRING;
        if (e.kind == MenuEntry::Kind::kCheckbox && e.checked) flags |= MF_CHECKED;
        AppendMenuW(menu, flags, i + 1, ToWide(e.label).c_str());
      }
      show = popup;
    }
    // Without the foreground the menu would not close when the user clicks
    // elsewhere; the posted message lets it close on the first click after.
    SetForegroundWindow(window);
    UINT command = show(window, menu, where);
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (command > 0) Activate(command - 1);
  }

  void Activate(size_t index) {
    std::function<void()> handler;
    {
      std::lock_guard lock(mu);
      if (index >= entries.size()) return;
      MenuEntry& e = entries[index];
      if (e.kind == MenuEntry::Kind::kSeparator) return;
      if (e.kind == MenuEntry::Kind::kCheckbox) e.checked = !e.checked;
      handler = e.on_click;
    }
    if (handler) handler();
  }

  void RunHook(std::function<void()> Impl::*which) {
    std::function<void()> hook;
    {
      std::lock_guard lock(mu);
      hook = this->*which;
    }
    if (hook) hook();
  }

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kTrayIconMessage) {
      switch (LOWORD(lparam)) {
        case NIN_SELECT:
        case NIN_KEYSELECT:
          RunHook(&Impl::click);
          break;
        case WM_CONTEXTMENU:
          ShowMenu(POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
          break;
        case NIN_BALLOONUSERCLICK:
          RunHook(&Impl::balloon_click);
          break;
        default:
          break;
      }
      return 0;
    }
    if (message == WM_DPICHANGED) {
      MakeIcon(LOWORD(wparam));
      return 0;
    }
    if (message == taskbar_created && taskbar_created != 0) {
      // Explorer started again: its notification area is empty.
      added = false;
      AddIcon();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = WindowData<Impl>(hwnd, message, lparam);
    if (!self || !self->window) return DefWindowProcW(hwnd, message, wparam, lparam);
    return self->Handle(message, wparam, lparam);
  }
};

base::Result<std::unique_ptr<WinTray>> WinTray::Create(HINSTANCE instance, RunOnUi run_on_ui) {
  RETURN_IF_ERROR(RegisterWindowClass(instance, kTrayWindowClass, Impl::WindowProc), "tray");
  auto impl = std::make_unique<Impl>();
  impl->instance = instance;
  impl->run_on_ui = std::move(run_on_ui);
  impl->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  // A hidden top-level window, never shown: it gets the broadcast. Without
  // a desktop (no display) only a message-only window can be made; there is
  // no notification area then either.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0,
                                nullptr, nullptr, instance, impl.get());
  if (!window) {
    window = CreateWindowExW(0, kTrayWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             instance, impl.get());
  }
  if (!window) return base::Fail("tray: create window: " + SystemErrorText(GetLastError()));
  impl->window = window;
  // An elevated process would otherwise not get the broadcast from Explorer.
  if (impl->taskbar_created)
    ChangeWindowMessageFilterEx(window, impl->taskbar_created, MSGFLT_ALLOW, nullptr);
  return std::unique_ptr<WinTray>(new WinTray(std::move(impl)));
}

WinTray::WinTray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WinTray::~WinTray() {
  HWND window = impl_->window;
  // From here on the window's messages no longer reach this object.
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  NOTIFYICONDATAW data = impl_->Data(0);
  if (impl_->added) Shell_NotifyIconW(NIM_DELETE, &data);
  // A window can only be destroyed by its own thread; once the loop has
  // ended the hand-over drops the work, and the process's end takes it.
  impl_->run_on_ui([window] { DestroyWindow(window); });
  if (impl_->icon) DestroyIcon(impl_->icon);
  if (impl_->large_icon) DestroyIcon(impl_->large_icon);
}

void WinTray::SetIcon(std::string_view png) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->png = std::string(png);
  }
  impl_->run_on_ui([&] { impl_->MakeIcon(impl_->Dpi()); });
}

void WinTray::FitIconToDpi() {
  impl_->run_on_ui([&] {
    const UINT dpi = impl_->Dpi();
    if (impl_->icon && dpi != impl_->icon_dpi) impl_->MakeIcon(dpi);
  });
}

int WinTray::IconWidth() {
  int width = 0;
  impl_->run_on_ui([&] { width = base::window::IconWidth(impl_->icon); });
  return width;
}

void WinTray::SetTooltip(std::string_view text) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->tooltip = ToWide(text);
  }
  impl_->run_on_ui([&] {
    if (!impl_->added) return;  // the icon takes it when it is added
    NOTIFYICONDATAW data = impl_->Data(NIF_TIP | NIF_SHOWTIP);
    {
      std::lock_guard lock(impl_->mu);
      CopyField(data.szTip, impl_->tooltip);
    }
    impl_->ModifyIcon(data);
  });
}

void WinTray::SetMenu(std::vector<MenuEntry> entries) {
  // The menu is built each time it opens, from these entries.
  std::lock_guard lock(impl_->mu);
  impl_->entries = std::move(entries);
}

bool WinTray::Checked(size_t index) {
  std::lock_guard lock(impl_->mu);
  return index < impl_->entries.size() && impl_->entries[index].checked;
}

void WinTray::SetChecked(size_t index, bool checked) {
  std::lock_guard lock(impl_->mu);
  if (index < impl_->entries.size()) impl_->entries[index].checked = checked;
}

void WinTray::OnClick(std::function<void()> hook) {
  std::lock_guard lock(impl_->mu);
  impl_->click = std::move(hook);
}

base::Status WinTray::ShowBalloon(std::string_view title, std::string_view body) {
  base::Status status = base::Fail("notification: the interface thread has ended");
  impl_->run_on_ui([&] {
    if (!impl_->added) {
      status = base::Fail("notification: the tray icon is not in the notification area");
      return;
    }
    NOTIFYICONDATAW data = impl_->Data(NIF_INFO);
    CopyField(data.szInfoTitle, ToWide(title));
    // An empty text would take the balloon down instead of showing it.
    CopyField(data.szInfo, body.empty() ? std::wstring(L" ") : ToWide(body));
    data.dwInfoFlags = NIIF_RESPECT_QUIET_TIME;
    if (impl_->large_icon) {
      data.dwInfoFlags |= NIIF_USER | NIIF_LARGE_ICON;
      data.hBalloonIcon = impl_->large_icon;
    } else {
      data.dwInfoFlags |= NIIF_INFO;
    }
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) {
      status = base::Fail("notification: the notification area refused the balloon");
      return;
    }
    status = base::Ok();
  });
  return status;
}

void WinTray::OnBalloonClick(std::function<void()> hook) {
  std::lock_guard lock(impl_->mu);
  impl_->balloon_click = std::move(hook);
}

HWND WinTray::window() const { return impl_->window; }

bool WinTray::IconShown() { return impl_->added; }

void WinTray::SetPopupMenu(PopupMenu popup) {
  std::lock_guard lock(impl_->mu);
  impl_->popup = popup ? std::move(popup) : PopupMenu(DefaultPopup);
}

}  // namespace base::window
