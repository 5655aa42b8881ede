// The Linux form of the window layer: a GtkApplication (one instance per
// session: a second process surfaces the first and exits) with WebKitGTK
// windows showing the page from a URI scheme of our own.
//
// The page's origin is "<scheme>://app". Its files come from an asset lookup
// with a Content-Security-Policy header; the scheme is registered secure and
// CORS-enabled so that script modules and local storage work. The web view
// never leaves that origin: other navigation is refused, and http(s) links or
// new windows go to the system browser. Bound calls each run on a thread of
// their own; events from every thread share one queue drained on the
// interface thread, in order.
#ifndef BASE_WINDOW_GTK_GTK_APPLICATION_H_
#define BASE_WINDOW_GTK_GTK_APPLICATION_H_

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/window/page_assets.h"
#include "base/window/window.h"

namespace base::window {

struct GtkOptions {
  std::string application_id;  // reverse-domain, e.g. "org.example.App"
  std::string name;
  std::string scheme = "zendro";
  // The page's files by request path ("/" for the start page).
  AssetLookup assets;
  std::string content_security_policy = kDefaultContentSecurityPolicy;
  CallHandler calls;
  // Where the web views keep their storage; empty: WebKit's default.
  std::filesystem::path storage_dir;
  // A lock file in the program's data folder, held for the process's life:
  // one process per data folder even with no session bus (or another one).
  // Empty: the session bus alone decides.
  std::filesystem::path instance_lock;
  // Opens an http(s) address in the system browser; default: the desktop's handler.
  std::function<void(const std::string& url)> open_browser;
  std::string icon_png;
  // Where a file the page asks to save goes, given the name it suggests;
  // nullopt: the user cancelled. Default: the system's save dialog.
  std::function<std::optional<std::filesystem::path>(const std::string& suggested_name)>
      choose_save_path;
};

class GtkApp : public Application {
 public:
  // Initialises GTK; fails when there is no display.
  static base::Result<std::unique_ptr<GtkApp>> Create(GtkOptions options);
  ~GtkApp() override;

  // Registers the application on the session bus and takes the instance
  // lock. True when another process of the program already runs: it has been
  // asked to surface its window when the bus reaches it (a note on standard
  // error says so when only the lock found it), and this process should end
  // with code 0.
  base::Result<bool> Register();
  // Runs the event loop until Quit; the application is held, so it runs with
  // no window shown.
  base::Status Run();
  // Runs on the interface thread when the application quits, before the loop ends.
  void OnShutdown(std::function<void()> hook);
  // Waits up to `limit` for bound calls still running; true when none is left.
  bool WaitForCalls(std::chrono::milliseconds limit);
  // Runs a script in the page of `window` (one of ours) and returns its result
  // as JSON text; for tests and measurements. Call it off the interface thread.
  // Fails, rather than waiting, when the event loop ends first.
  base::Result<std::string> EvaluateForTest(Window& window, const std::string& script);
  // True once the page of `window` has finished loading.
  bool PageLoaded(Window& window);

  std::shared_ptr<Window> NewWindow(const WindowOptions& options) override;
  Tray& GetTray() override;
  // The notification service over the application's session-bus connection.
  std::unique_ptr<Notifications> NewNotifications();
  EventEmitter& Events() override;
  void RunOnUiThreadAndWait(const std::function<void()>& work) override;
  void Quit() override;
  void OnSecondLaunch(std::function<void()> hook) override;
  void OnReopen(std::function<void()> hook) override;

  struct State;

 private:
  explicit GtkApp(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace base::window

#endif  // BASE_WINDOW_GTK_GTK_APPLICATION_H_
