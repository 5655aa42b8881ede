// The hub's start-at-login switch for the page and the tray menu, over the
// window layer's start-at-login manager. Only the running application may
// switch it: before the shell has set the application the calls report that.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_SERVICE_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_SERVICE_H_

#include <functional>
#include <string>

#include "base/error/error.h"
#include "base/json/value.h"
#include "base/window/autostart.h"

namespace desktop::services {

class Dispatcher;

inline constexpr char kAutostartNoteNoApp[] = "开机自启只在应用内可用。";
inline constexpr char kAutostartNoteReadFailed[] = "无法读取开机自启状态：{}";
inline constexpr char kAutostartNoteOff[] =
    "开启后，登录系统就会在托盘里准备好今天的计划（不会自动弹窗）。";
inline constexpr char kAutostartAppOnly[] = "autostart is only available in the app";
inline constexpr char kAutostartEnableFailed[] = "注册开机自启失败";
inline constexpr char kAutostartDisableFailed[] = "取消开机自启失败";

struct AutostartStatus {
  bool supported = false;
  bool enabled = false;
  std::string path;
  std::string note;
};
base::json::Value ToJson(const AutostartStatus& status);

class AutostartService {
 public:
  // `manager` (held, not owned) may be null where the system has none;
  // `has_app` says whether the shell has set the application.
  AutostartService(base::window::Autostart* manager, std::function<bool()> has_app);

  // Never fails: a problem is reported in `note`.
  AutostartStatus GetAutostart();
  base::Status SetAutostart(bool enabled);

 private:
  base::window::Autostart* manager_;
  std::function<bool()> has_app_;
};

// GetAutostart and SetAutostart under "AgentService".
void RegisterAutostartService(Dispatcher& dispatcher, AutostartService& service);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_AUTOSTART_SERVICE_H_
