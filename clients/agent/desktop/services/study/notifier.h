// The hub's system notifications: study reminders and the one-time notice
// that closing the window keeps the program in the tray, sent through the
// window layer's notification service that the shell attaches with the main
// window. A click on any of them brings the window back and, for a study
// reminder, asks the page to open the study-coach session
// ("agent:nudge:open").
//
// Threads: every operation may be called from any thread; `mu_` guards only
// the attached service and window, which are used after it is released. The
// response callback runs on a thread of the window layer.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_NOTIFIER_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_NOTIFIER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/json/value.h"
#include "base/window/window.h"
#include "clients/agent/desktop/internal/config/environment.h"

namespace desktop::services {

class AgentService;
class Dispatcher;

// The system the program runs on, as NotificationStatus reports it.
#if defined(_WIN32)
inline constexpr char kNotifyPlatform[] = "windows";
#elif defined(__APPLE__)
inline constexpr char kNotifyPlatform[] = "darwin";
#else
inline constexpr char kNotifyPlatform[] = "linux";
#endif

inline constexpr char kNudgeOpenEvent[] = "agent:nudge:open";
inline constexpr char kNotifyNoteNoService[] = "当前构建未启用系统通知服务，提醒只会出现在应用内。";
inline constexpr char kNotifyNoteRefused[] = "系统通知尚未授权，提醒只会出现在应用内。";
inline constexpr char kNotifyNoteCheckFailed[] = "无法查询通知权限：{}";
inline constexpr char kNotificationsUnavailable[] = "notifications are not available in this build";
inline constexpr char kTrayHintTitle[] = "Zendro 仍在后台运行";
inline constexpr char kTrayHintBody[] =
    "关掉窗口不会退出应用：点托盘图标可以唤回，托盘菜单里有「退出」。这样学习提醒才追得上你。";

struct NotifyStatus {
  bool supported = false;
  bool authorized = false;
  std::string platform;
  std::string note;
};
base::json::Value ToJson(const NotifyStatus& status);

struct NotifierOptions {
  // Where the settings file is (close_hint_shown).
  config::Environment settings = config::Environment::System();
  // The current Unix time in nanoseconds.
  std::function<int64_t()> unix_nanos;
  // Receives each log line; base::log when empty.
  std::function<void(std::string_view line)> log;
};

class Notifier {
 public:
  explicit Notifier(AgentService& hub, NotifierOptions options = {});
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Each time the shell builds the main window: replaces what was attached
  // and registers the click callback with the service (when one is given).
  // The service must outlive this object or be attached anew.
  void AttachNotifier(base::window::Notifications* service, base::window::Application* app,
                      std::shared_ptr<base::window::Window> window);

  NotifyStatus NotificationStatus();
  base::Result<bool> RequestNotificationPermission();
  // Once per installation: records close_hint_shown and sends the notice.
  void ExplainTrayResidency();

  // Shows a study notification; no error and nothing shown while no service
  // is attached.
  base::Status NotifyStudyNudge(const std::string& title, const std::string& body,
                                const std::string& nudge_id, const std::string& session_id);
  // A notification is worth sending: a window is attached and it is hidden
  // or not focused.
  bool ShouldNotify();
  // The current Unix time in nanoseconds as decimal digits.
  std::string ShortStamp() const;
  // Shows, then focuses the attached window.
  void FocusWindow();

 private:
  struct Held {
    base::window::Notifications* service = nullptr;
    base::window::Application* app = nullptr;
    std::shared_ptr<base::window::Window> window;
    bool ready = false;
  };
  Held Snapshot();
  void OnResponse(const base::window::NotificationResponse& response);
  void Log(std::string_view line) const;

  AgentService& hub_;
  NotifierOptions options_;
  // Lets a click that arrives while this object goes away find it gone.
  std::shared_ptr<Notifier*> alive_;
  std::mutex mu_;  // guards held_ and attached_
  Held held_;
  bool attached_ = false;
};

// A text as a notification shows it: trimmed; tabs become blanks; other
// control characters below U+0020 except line feed and carriage return are
// dropped, as are characters beyond U+FFFF; invalid bytes become U+FFFD.
std::string ToastText(std::string_view text);

// NotificationStatus and RequestNotificationPermission under "AgentService".
void RegisterNotifier(Dispatcher& dispatcher, Notifier& notifier);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_NOTIFIER_H_
