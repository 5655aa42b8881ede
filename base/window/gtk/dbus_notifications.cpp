#include "base/window/gtk/dbus_notifications.h"

#include <fmt/core.h>

#include <algorithm>
#include <optional>

namespace base::window {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// Clicks on ids not yet known are kept this long, and this many at most:
// enough for a Notify reply still on its way, while clicks on other
// programs' notifications (the signal may be broadcast) fall away.
constexpr auto kEarlyClickLife = std::chrono::seconds(30);
constexpr size_t kEarlyClicksKept = 16;

std::string Message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

DbusNotifications::DbusNotifications(GDBusConnection* connection, std::string app_name)
    : connection_(connection), app_name_(std::move(app_name)) {
  if (connection_) g_object_ref(connection_);
}

DbusNotifications::~DbusNotifications() {
  (void)Shutdown();  // nothing to report to from a destructor
  if (connection_) g_object_unref(connection_);
  if (signal_context_) g_main_context_unref(signal_context_);
}

base::Status DbusNotifications::Startup() {
  if (!connection_) return base::Fail("notifications: no session bus");
  std::lock_guard lock(mu_);
  if (action_subscription_) return base::Ok();
  if (!signal_context_) signal_context_ = g_main_context_ref_thread_default();
  // Only the notification service's own signals count: the sender filter
  // follows the owner of its well-known name.
  action_subscription_ = g_dbus_connection_signal_subscribe(
      connection_, kService, kService, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      OnSignal, this, nullptr);
  closed_subscription_ = g_dbus_connection_signal_subscribe(
      connection_, kService, kService, "NotificationClosed", kPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, OnSignal, this, nullptr);
  return base::Ok();
}

base::Status DbusNotifications::Shutdown() {
  std::lock_guard lock(mu_);
  if (connection_ && action_subscription_) {
    g_dbus_connection_signal_unsubscribe(connection_, action_subscription_);
    g_dbus_connection_signal_unsubscribe(connection_, closed_subscription_);
  }
  action_subscription_ = closed_subscription_ = 0;
  return base::Ok();
}

base::Status DbusNotifications::Send(const Notification& n) {
  if (!connection_) return base::Fail("notifications: no session bus");
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!n.thread_id.empty())
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("im"));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, kService, kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", n.title.c_str(), n.body.c_str(),
                    &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) return base::Fail("send notification: " + Message(error));
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  std::optional<NotificationResponse> clicked;
  {
    std::lock_guard lock(mu_);
    shown_[id] = n;
    auto now = std::chrono::steady_clock::now();
    auto early = std::ranges::find_if(early_clicks_, [&](const EarlyClick& click) {
      return click.id == id && now - click.at <= kEarlyClickLife;
    });
    if (early != early_clicks_.end()) {
      early_clicks_.erase(early);
      clicked = NotificationResponse{.id = n.id, .data = n.data};
    }
  }
  if (clicked) Deliver(std::move(*clicked));
  return base::Ok();
}

void DbusNotifications::Deliver(NotificationResponse response) {
  std::function<void(const NotificationResponse&)> hook;
  GMainContext* context = nullptr;
  {
    std::lock_guard lock(mu_);
    hook = hook_;
    context = signal_context_;
  }
  if (!hook || !context) return;
  // An idle source of its own holds the hook and the response, so it runs
  // after Send has returned, even if this object is gone by then.
  struct Call {
    std::function<void(const NotificationResponse&)> hook;
    NotificationResponse response;
  };
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* call = static_cast<Call*>(data);
        call->hook(call->response);
        return G_SOURCE_REMOVE;
      },
      new Call{std::move(hook), std::move(response)},
      [](gpointer data) { delete static_cast<Call*>(data); });
  g_source_attach(source, context);
  g_source_unref(source);
}

base::Result<bool> DbusNotifications::CheckPermission() {
  if (!connection_) return base::Fail("notifications: no session bus");
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection_, kService, kPath, kService, "GetServerInformation",
                                  nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

void DbusNotifications::OnResponse(std::function<void(const NotificationResponse&)> hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

void DbusNotifications::OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<DbusNotifications*>(data);
  std::string name = signal;
  guint32 id = 0;
  if (name == "NotificationClosed") {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    std::lock_guard lock(self->mu_);
    self->shown_.erase(id);
    return;
  }
  const gchar* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  if (std::string(action ? action : "") != "default") return;
  NotificationResponse response;
  std::function<void(const NotificationResponse&)> hook;
  {
    std::lock_guard lock(self->mu_);
    auto it = self->shown_.find(id);
    if (it == self->shown_.end()) {
      // Another program's, or ours with Send not yet past the reply.
      auto now = std::chrono::steady_clock::now();
      auto& early = self->early_clicks_;
      while (!early.empty() &&
             (early.size() >= kEarlyClicksKept || now - early.front().at > kEarlyClickLife)) {
        early.pop_front();
      }
      early.push_back({id, now});
      return;
    }
    response.id = it->second.id;
    response.data = it->second.data;
    hook = self->hook_;
  }
  if (hook) hook(response);
}

}  // namespace base::window
