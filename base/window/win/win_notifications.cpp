#include "base/window/win/win_notifications.h"

#include <shobjidl.h>

#include <utility>

#include "base/process/win_text.h"

namespace base::window {

namespace {

// The id this process named itself with, for every notification service.
struct ProcessAppIdStore {
  std::mutex mu;
  std::wstring id;  // guarded by mu
};

ProcessAppIdStore& AppIdStore() {
  static auto* store = new ProcessAppIdStore();
  return *store;
}

// A DWORD value under HKCU, or nullopt when the key or value is missing.
std::optional<DWORD> ReadUserDword(const std::wstring& key, const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

}  // namespace

base::Status SetProcessAppId(std::string_view app_id) {
  std::wstring id = base::process::ToWide(app_id);
  HRESULT hr = SetCurrentProcessExplicitAppUserModelID(id.c_str());
  if (FAILED(hr))
    return base::Fail("name the process to the shell: " +
                      base::process::SystemErrorText(static_cast<DWORD>(hr)));
  std::lock_guard lock(AppIdStore().mu);
  AppIdStore().id = std::move(id);
  return base::Ok();
}

std::wstring ProcessAppId() {
  std::lock_guard lock(AppIdStore().mu);
  return AppIdStore().id;
}

WinNotifications::WinNotifications(WinTray& tray, NotificationSwitches switches)
    : tray_(tray), switches_(std::move(switches)) {
  tray_.OnBalloonClick([this] { Clicked(); });
}

WinNotifications::~WinNotifications() { tray_.OnBalloonClick(nullptr); }

base::Status WinNotifications::Startup() {
  std::lock_guard lock(mu_);
  running_ = true;
  return base::Ok();
}

base::Status WinNotifications::Shutdown() {
  std::lock_guard lock(mu_);
  running_ = false;
  return base::Ok();
}

base::Status WinNotifications::Send(const Notification& notification) {
  // Known before the balloon shows, so a click at once finds it.
  std::optional<Notification> previous;
  {
    std::lock_guard lock(mu_);
    previous = std::exchange(last_, notification);
  }
  base::Status shown = tray_.ShowBalloon(notification.title, notification.body);
  if (!shown) {
    std::lock_guard lock(mu_);
    last_ = std::move(previous);
  }
  return shown;
}

base::Result<bool> WinNotifications::CheckPermission() {
  if (ReadUserDword(switches_.push_key, L"ToastEnabled") == DWORD{0}) return false;
  if (!switches_.app_id.empty() &&
      ReadUserDword(switches_.settings_key + L"\\" + switches_.app_id, L"Enabled") == DWORD{0}) {
    return false;
  }
  return true;
}

void WinNotifications::OnResponse(std::function<void(const NotificationResponse&)> hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

void WinNotifications::Clicked() {
  std::function<void(const NotificationResponse&)> hook;
  NotificationResponse response;
  {
    std::lock_guard lock(mu_);
    if (!running_ || !last_ || !hook_) return;
    hook = hook_;
    response.id = last_->id;
    response.data = last_->data;
  }
  hook(response);
}

}  // namespace base::window
