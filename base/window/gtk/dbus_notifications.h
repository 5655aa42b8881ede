// Notifications of the Linux form over the desktop's notification service
// (org.freedesktop.Notifications on the session bus). A click on a
// notification is its "default" action; the notification's data comes back
// with the response.
#ifndef BASE_WINDOW_GTK_DBUS_NOTIFICATIONS_H_
#define BASE_WINDOW_GTK_DBUS_NOTIFICATIONS_H_

#include <gio/gio.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "base/window/window.h"

namespace base::window {

class DbusNotifications : public Notifications {
 public:
  // `connection`: the session bus (held, not owned); `app_name` is shown by
  // the desktop beside each notification.
  DbusNotifications(GDBusConnection* connection, std::string app_name);
  ~DbusNotifications() override;

  base::Status Startup() override;
  base::Status Shutdown() override;
  base::Status Send(const Notification& notification) override;
  // Allowed when a notification service answers on the bus.
  base::Result<bool> CheckPermission() override;
  base::Result<bool> RequestPermission() override { return CheckPermission(); }
  void OnResponse(std::function<void(const NotificationResponse&)> hook) override;

 private:
  static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant*, gpointer);
  // Calls the hook with `response` from the context the signals arrive in.
  void Deliver(NotificationResponse response);

  // A click for an id not (yet) in shown_: the service's reply to Notify
  // reaches Send's thread while the click may already be on the main loop.
  struct EarlyClick {
    uint32_t id;
    std::chrono::steady_clock::time_point at;
  };

  GDBusConnection* connection_;
  GMainContext* signal_context_ = nullptr;  // where OnSignal runs, from Startup
  std::string app_name_;
  std::mutex mu_;  // guards everything below
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  std::map<uint32_t, Notification> shown_;  // by the service's id
  std::deque<EarlyClick> early_clicks_;
  std::function<void(const NotificationResponse&)> hook_;
};

}  // namespace base::window

#endif  // BASE_WINDOW_GTK_DBUS_NOTIFICATIONS_H_
