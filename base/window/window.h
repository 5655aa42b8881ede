// The desktop window layer: the few operations the desktop shell needs of an
// application with one web-view window, a tray icon, notifications and a
// bridge between the page and the host. The Linux form lives in
// base/window/gtk; recording fakes for tests in fake_window.h.
//
// Threads: the interface thread runs the event loop. Window, tray and
// notification operations may be called from any thread; the layer hands them
// to the interface thread. Hooks registered here run on the interface thread
// unless a comment says otherwise.
#ifndef BASE_WINDOW_WINDOW_H_
#define BASE_WINDOW_WINDOW_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"

namespace base::window {

// Sends a named event with one JSON payload to the page. Safe from any thread;
// events keep the order in which Emit was called. False when the event could
// not be queued (the layer is shutting down).
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual bool Emit(std::string_view name, std::string_view payload_json) = 0;
};

// Answers the page's bound calls. `method_id` is the id the page's wrapper
// carries, `method` is "Service.Method", `args_json` a JSON array. The result is JSON text, or an
// error whose message the page sees. Called on a thread of its own for every call; it may block for
// as long as the method runs.
using CallHandler = std::function<base::Result<std::string>(
    uint32_t method_id, std::string_view method, std::string_view args_json)>;

struct Colour {
  uint8_t r = 0, g = 0, b = 0, a = 0xFF;
};

struct WindowOptions {
  std::string title;
  int width = 800;
  int height = 600;
  std::string start_path = "/";  // path inside the page's origin
  Colour background;
  // The page's console messages go to the program's standard output.
  bool console_to_stdout = false;
  // The window is made, and its page loads, without being shown: it first
  // appears at Show.
  bool start_hidden = false;
};

enum class WindowEvent { kHide, kMinimise, kShow, kUnminimise, kFocus };

class Window {
 public:
  virtual ~Window() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Un-minimises.
  virtual void Restore() = 0;
  virtual void Focus() = 0;
  // Shown and not minimised, as far as the window layer knows: a state the
  // window manager reports may arrive after the call that changed it.
  virtual bool IsVisible() = 0;
  virtual bool IsFocused() = 0;
  // The platform's window is still there (not destroyed), whatever it shows.
  virtual bool Exists() = 0;
  // Runs when the user asks to close the window; returning true cancels the close.
  virtual void OnClosing(std::function<bool()> hook) = 0;
  virtual void OnEvent(std::function<void(WindowEvent)> hook) = 0;
};

struct MenuEntry {
  enum class Kind { kItem, kCheckbox, kSeparator };
  Kind kind = Kind::kItem;
  std::string label;
  bool checked = false;
  // Runs when the entry is clicked. For a checkbox the check mark has already
  // been flipped; the handler reads and may set it through the tray.
  std::function<void()> on_click;
  // Runs before the menu is shown, so a checkbox can follow outside state.
  std::function<bool()> refresh_checked;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual void SetIcon(std::string_view png) = 0;
  virtual void SetTooltip(std::string_view text) = 0;
  virtual void SetMenu(std::vector<MenuEntry> entries) = 0;
  // Checkbox state by the entry's position in the menu.
  virtual bool Checked(size_t index) = 0;
  virtual void SetChecked(size_t index, bool checked) = 0;
  virtual void OnClick(std::function<void()> hook) = 0;
};

struct Notification {
  std::string id;
  std::string title;
  std::string body;
  std::vector<std::pair<std::string, std::string>> data;  // handed back on a click
  std::string thread_id;
};

struct NotificationResponse {
  std::string id;
  std::vector<std::pair<std::string, std::string>> data;
  std::string error;  // empty unless the response carries one
};

class Notifications {
 public:
  virtual ~Notifications() = default;
  virtual base::Status Startup() = 0;
  virtual base::Status Shutdown() = 0;
  virtual base::Status Send(const Notification& notification) = 0;
  virtual base::Result<bool> CheckPermission() = 0;
  virtual base::Result<bool> RequestPermission() = 0;
  // Runs on a thread of the layer when the user clicks a notification.
  virtual void OnResponse(std::function<void(const NotificationResponse&)> hook) = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  virtual std::shared_ptr<Window> NewWindow(const WindowOptions& options) = 0;
  virtual Tray& GetTray() = 0;
  virtual EventEmitter& Events() = 0;
  // Runs `work` on the interface thread and waits for it; inline when called
  // there. Work handed over before the event loop starts runs once it does;
  // once the loop has ended it is dropped and the call returns.
  virtual void RunOnUiThreadAndWait(const std::function<void()>& work) = 0;
  // Ends the event loop.
  virtual void Quit() = 0;
  // Runs in the first process when the program is started again.
  virtual void OnSecondLaunch(std::function<void()> hook) = 0;
  // Runs when the application is asked to reopen (macOS only; never on Linux).
  virtual void OnReopen(std::function<void()> hook) = 0;
};

// Where a page-made link or window goes: http and https only.
bool IsBrowserAddress(std::string_view url);

}  // namespace base::window

#endif  // BASE_WINDOW_WINDOW_H_
