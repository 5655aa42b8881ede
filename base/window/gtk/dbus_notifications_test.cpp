// Runs on a private session bus (dbus-run-session) with python-dbusmock's
// notification daemon template as the notification service.
#include "base/window/gtk/dbus_notifications.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace base::window {
namespace {

using namespace std::chrono_literals;

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kMock[] = "org.freedesktop.DBus.Mock";

// Runs the default main context until `done` holds or `limit` passes.
bool Pump(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(10ms);
  }
  return true;
}

class DbusNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(bus_, nullptr) << (error ? error->message : "no session bus");
    daemon_ = ::fork();
    ASSERT_GE(daemon_, 0);
    if (daemon_ == 0) {
      ::execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--template", "notification_daemon",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    notifications_ = std::make_unique<DbusNotifications>(bus_, "ZENDRO Agent");
    ASSERT_TRUE(Pump([&] {
      auto allowed = notifications_->CheckPermission();
      return allowed.has_value() && allowed.value();
    })) << "the mock notification daemon never answered";
  }
  void TearDown() override {
    notifications_.reset();
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
    if (bus_) g_object_unref(bus_);
  }

  GVariant* CallMock(const char* method, GVariant* args, const char* reply_type) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, kService, kPath, kMock, method, args,
                                                  reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << method << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
    return reply;
  }

  // The daemon reports a click on notification `id`.
  void Click(guint32 id) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&args, "v", g_variant_new_uint32(id));
    g_variant_builder_add(&args, "v", g_variant_new_string("default"));
    GVariant* done = CallMock(
        "EmitSignal", g_variant_new("(sssav)", kService, "ActionInvoked", "us", &args), nullptr);
    if (done) g_variant_unref(done);
  }

  GDBusConnection* bus_ = nullptr;
  pid_t daemon_ = -1;
  std::unique_ptr<DbusNotifications> notifications_;
};

TEST_F(DbusNotificationsTest, NotifyCarriesTheTextAndAClickComesBackWithTheData) {
  std::mutex mu;
  std::vector<NotificationResponse> responses;
  notifications_->OnResponse([&](const NotificationResponse& r) {
    std::lock_guard lock(mu);
    responses.push_back(r);
  });
  ASSERT_TRUE(notifications_->Startup().has_value());

  Notification n;
  n.id = "zendro-nudge-n_1";
  n.title = "先做第三章";
  n.body = "今天先把第三章的 10 道题做完。";
  n.data = {{"sessionId", "coach-session"}, {"nudgeId", "n_1"}};
  n.thread_id = "study-nudge";
  ASSERT_TRUE(notifications_->Send(n).has_value());

  // What the daemon received.
  GVariant* calls = CallMock("GetCalls", nullptr, "(a(tsav))");
  ASSERT_NE(calls, nullptr);
  GVariant* list = g_variant_get_child_value(calls, 0);
  std::optional<std::vector<std::string>> notify;
  for (gsize i = 0; i < g_variant_n_children(list); ++i) {
    GVariant* call = g_variant_get_child_value(list, i);
    const gchar* method = nullptr;
    GVariant* args = nullptr;
    guint64 stamp = 0;
    g_variant_get(call, "(t&s@av)", &stamp, &method, &args);
    if (std::string(method) == "Notify") {
      std::vector<std::string> seen;
      auto arg = [&](gsize k) {
        GVariant* boxed = g_variant_get_child_value(args, k);
        GVariant* v = g_variant_get_variant(boxed);
        g_variant_unref(boxed);
        return v;
      };
      for (gsize k : {0, 3, 4}) {
        GVariant* v = arg(k);
        seen.emplace_back(g_variant_get_string(v, nullptr));
        g_variant_unref(v);
      }
      GVariant* actions = arg(5);
      for (gsize a = 0; a < g_variant_n_children(actions); ++a) {
        GVariant* s = g_variant_get_child_value(actions, a);
        seen.emplace_back(g_variant_get_string(s, nullptr));
        g_variant_unref(s);
      }
      g_variant_unref(actions);
      notify = seen;
    }
    g_variant_unref(args);
    g_variant_unref(call);
  }
  g_variant_unref(list);
  g_variant_unref(calls);
  ASSERT_TRUE(notify.has_value()) << "no Notify call reached the daemon";
  EXPECT_EQ(*notify, (std::vector<std::string>{"ZENDRO Agent", "先做第三章",
                                               "今天先把第三章的 10 道题做完。", "default", ""}));

  // The user clicks it: the daemon's first notification id is 1. A click on a
  // notification that is not ours (id 77) is ignored.
  for (guint32 id : {77u, 1u}) Click(id);
  ASSERT_TRUE(Pump([&] {
    std::lock_guard lock(mu);
    return !responses.empty();
  })) << "the click never reached the callback";
  // Signals arrive in the order sent, so the foreign click was handled first.
  std::lock_guard lock(mu);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].id, "zendro-nudge-n_1");
  EXPECT_EQ(responses[0].error, "");
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(responses[0].data,
            (std::vector<Pair>{{"sessionId", "coach-session"}, {"nudgeId", "n_1"}}));
}

// Send runs on a worker thread while the click is handled on the main loop,
// so a click can be handled before Send has recorded the id the daemon
// answered with. Here the click on id 1 is seen before Send is even called.
TEST_F(DbusNotificationsTest, AClickHandledBeforeSendKnowsTheIdStillComesBack) {
  std::vector<NotificationResponse> responses;
  std::thread::id hook_thread;
  notifications_->OnResponse([&](const NotificationResponse& r) {
    responses.push_back(r);
    hook_thread = std::this_thread::get_id();
  });
  ASSERT_TRUE(notifications_->Startup().has_value());

  // The test's own subscription, made after the one under test, tells when
  // the click has been handled on this thread's loop.
  bool seen = false;
  guint watch = g_dbus_connection_signal_subscribe(
      bus_, kService, kService, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
         gpointer data) { *static_cast<bool*>(data) = true; },
      &seen, nullptr);
  Click(1);
  ASSERT_TRUE(Pump([&] { return seen; }));
  g_dbus_connection_signal_unsubscribe(bus_, watch);
  EXPECT_TRUE(responses.empty());

  Notification n;
  n.id = "zendro-nudge-n_2";
  n.title = "Review";
  n.data = {{"nudgeId", "n_2"}};
  ASSERT_TRUE(notifications_->Send(n).has_value());
  EXPECT_TRUE(responses.empty()) << "the hook ran inside Send";
  ASSERT_TRUE(Pump([&] { return !responses.empty(); })) << "the early click was lost";
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].id, "zendro-nudge-n_2");
  EXPECT_EQ(hook_thread, std::this_thread::get_id());

  // Kept once: a second notification with another id is not clicked.
  n.id = "zendro-nudge-n_3";
  ASSERT_TRUE(notifications_->Send(n).has_value());
  // A delivery would be queued on this thread's loop by the time Send returns.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(responses.size(), 1u);
}

}  // namespace
}  // namespace base::window
