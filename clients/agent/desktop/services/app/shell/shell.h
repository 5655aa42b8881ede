// The desktop shell around the hub: the main window with its closing hook and
// visibility events, bringing the window back (rebuilding it when the
// platform destroyed it), the tray menu, and the quit path.
//
// The interface-visibility flag starts true; each real change emits one
// "ui:visibility" {visible} through the application's event emitter.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_APP_SHELL_SHELL_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_APP_SHELL_SHELL_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/window/window.h"
#include "clients/agent/desktop/services/app/shell/hub.h"

namespace desktop::services::shell {

inline constexpr char kTooltip[] = "Zendro";
inline constexpr char kMenuOpen[] = "打开 Zendro";
inline constexpr char kMenuStudy[] = "今日学习";
inline constexpr char kMenuAutostart[] = "开机自动启动";
inline constexpr char kMenuQuit[] = "退出";
inline constexpr size_t kAutostartEntry = 3;  // position of the checkbox in the menu

base::window::WindowOptions MainWindowOptions();

class Shell {
 public:
  // `notifications` may be null (no notification service).
  Shell(base::window::Application& app, HubHooks& hub, base::window::Notifications* notifications);

  // Hands the application to the hub, builds the main window, the tray and
  // the second-launch and reopen hooks. A start at login (`in_tray`) makes
  // the window without showing it: its page loads and the hub starts its
  // day in the tray, and the window first appears when the user opens it.
  void Start(std::string icon_png, bool in_tray = false);

  void SetUiVisible(bool visible);
  bool ui_visible() const { return visible_.load(); }

  // Builds one main window and wires its closing hook and events.
  std::shared_ptr<base::window::Window> BuildMainWindow(bool hidden = false);
  // Restores, shows and focuses the main window, building a replacement when
  // the platform destroyed it (a window that is there, minimised or hidden,
  // is the one that comes back). Serialised: concurrent callers build one
  // replacement at most.
  void SurfaceWindow();
  void SetupTray(std::string icon_png);
  // The application is quitting.
  void Shutdown();

  std::shared_ptr<base::window::Window> main_window();

 private:
  void Present(base::window::Window& window);

  base::window::Application& app_;
  HubHooks& hub_;
  base::window::Notifications* notifications_;
  std::atomic<base::window::EventEmitter*> events_{nullptr};
  std::atomic<bool> visible_{true};
  std::mutex window_mu_;  // guards main_window_ (written on the interface thread)
  std::shared_ptr<base::window::Window> main_window_;
};

}  // namespace desktop::services::shell

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_APP_SHELL_SHELL_H_
