// Notifications of the Windows form: the tray icon's balloon, which Windows
// shows as a system notification. A balloon replaces the one before it, so a
// click (NIN_BALLOONUSERCLICK) answers with the last notification shown.
//
// Permission: Windows never asks the user; it only lets them switch
// notifications off, for every program (PushNotifications\ToastEnabled = 0)
// or for one (Notifications\Settings\<app id>\Enabled = 0, under HKCU).
// Either one switched off reads as not allowed; anything else as allowed.
// SHQueryUserNotificationState is not used: it tells whether now is a good
// moment (full screen, presentation, quiet hours), not whether the user allows
// notifications at all.
#ifndef BASE_WINDOW_WIN_WIN_NOTIFICATIONS_H_
#define BASE_WINDOW_WIN_WIN_NOTIFICATIONS_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/window/win/win_tray.h"
#include "base/window/window.h"

namespace base::window {

// Where Windows keeps the user's notification switches, under HKCU.
inline constexpr wchar_t kPushNotificationsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";
inline constexpr wchar_t kNotificationSettingsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Notifications\\Settings";

// Names this process to the shell (its taskbar button, its entry in the
// notification settings) with `app_id`. Call at start, before any window
// exists. Windows files a program's notification switch under this id; the
// id it assigns a program that names none cannot be read back, so a program
// that wants its switch read names itself.
base::Status SetProcessAppId(std::string_view app_id);
// The id SetProcessAppId gave this process; empty when it gave none.
std::wstring ProcessAppId();

struct NotificationSwitches {
  // The program's application user model id (the entry Windows lists it
  // under in its notification settings); empty: only the global switch counts.
  std::wstring app_id = ProcessAppId();
  std::wstring push_key = kPushNotificationsKey;
  std::wstring settings_key = kNotificationSettingsKey;
};

class WinNotifications : public Notifications {
 public:
  // `tray` must outlive this object; its balloon click hook is taken here.
  WinNotifications(WinTray& tray, NotificationSwitches switches);
  ~WinNotifications() override;

  base::Status Startup() override;
  // After Shutdown clicks no longer reach the response hook.
  base::Status Shutdown() override;
  base::Status Send(const Notification& notification) override;
  base::Result<bool> CheckPermission() override;
  // Windows has no prompt for this: the answer is the current switches'.
  base::Result<bool> RequestPermission() override { return CheckPermission(); }
  // Runs on the interface thread.
  void OnResponse(std::function<void(const NotificationResponse&)> hook) override;

 private:
  void Clicked();

  WinTray& tray_;
  NotificationSwitches switches_;
  std::mutex mu_;  // guards everything below
  bool running_ = true;
  std::optional<Notification> last_;
  std::function<void(const NotificationResponse&)> hook_;
};

}  // namespace base::window

#endif  // BASE_WINDOW_WIN_WIN_NOTIFICATIONS_H_
