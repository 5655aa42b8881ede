// The Windows form of the window layer: a Win32 message loop on the
// interface thread (a single-threaded COM apartment) with top-level windows
// whose client area a WebView2 view fills.
//
// WebView2 is loaded without its SDK: the layer declares the interfaces it
// uses (webview2.h) and finds the installed runtime itself
// (webview2_loader.h). When the runtime is missing, too old or fails, a
// message box in the interface language says so and offers to open the
// download link in the browser; the loop then ends and Run() fails with WebViewMissing() true, for
// which the program exits with kWebViewMissingExitCode. A runtime that takes
// the request and never answers is told the same way after a bounded wait.
//
// The view keeps the keyboard whenever its window is active. Keys that would
// reload the page or walk its history do nothing. A page whose process died
// is reloaded; one that stays busy is left to the user: wait, or reload.
//
// The page's origin is kWebView2Origin (bridge_protocol.h). Its files come
// from the asset lookup through WebResourceRequested, filtered to that origin
// alone, with the same headers as the Linux form. The view never leaves that
// origin: other navigation is cancelled, and http(s) links or new windows go
// to the system browser. Bound calls each run on a thread of their own;
// events from every thread share one queue drained on the interface thread,
// in order.
#ifndef BASE_WINDOW_WIN_WIN_APPLICATION_H_
#define BASE_WINDOW_WIN_WIN_APPLICATION_H_

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error/error.h"
#include "base/window/page_assets.h"
#include "base/window/window.h"

namespace base::window {

// The exit code of a program whose web view could not be made.
inline constexpr int kWebViewMissingExitCode = 3;

struct WinOptions {
  std::string name;           // the window class's and the logs' name
  std::string instance_name;  // one process per user and session with this name
  AssetLookup assets;
  std::string content_security_policy = kDefaultContentSecurityPolicy;
  CallHandler calls;
  // The web view's user-data folder; must be the program's own (the folder
  // beside the executable may not be writable). Empty: a "WebView2" folder
  // under %LOCALAPPDATA%\<name>.
  std::filesystem::path storage_dir;
  // Opens an http(s) address in the system browser; default: the shell's handler.
  std::function<void(const std::string& url)> open_browser;
  std::string icon_png;
  // Where a file the page asks to save goes, given the name it suggests;
  // nullopt: the user cancelled. Default: the system's save dialog.
  std::function<std::optional<std::filesystem::path>(const std::string& suggested_name)>
      choose_save_path;
  // The settings' interface language ("zh", "en"), for the layer's own
  // messages.
  std::string language = "zh";
  // Developer tools and the context menu's inspect entry.
#ifdef NDEBUG
  bool dev_tools = false;
#else
  bool dev_tools = true;
#endif
  // Asks the user a yes-or-no question (UTF-8) and returns the answer;
  // default: a native message box. Tests replace it.
  std::function<bool(const std::string& title, const std::string& text)> ask_user;
  // How long the runtime may take to make the environment, and then each
  // view, before the user is told that it does not answer. A cold start on
  // a slow disk under a virus scanner takes well under half a minute; a
  // browser process of the old runtime still leaving after an update holds
  // the profile for seconds. Beyond this nothing will come.
  std::chrono::milliseconds webview_start_limit = std::chrono::seconds(45);
  // How long a page may go on being reported unresponsive (the runtime
  // reports a busy page every few seconds) before the user is asked whether
  // to wait or to reload it.
  std::chrono::milliseconds unresponsive_patience = std::chrono::seconds(20);
};

class WinApp : public Application {
 public:
  // Makes the calling thread the interface thread (a single-threaded COM
  // apartment); Run must be called on it.
  static base::Result<std::unique_ptr<WinApp>> Create(WinOptions options);
  ~WinApp() override;

  // Takes the single-instance guard. True when another process of the
  // program already runs: it has been asked to surface its window, and this
  // process should end with code 0.
  base::Result<bool> Register();
  // Runs the message loop until Quit. Fails when the web view could not be
  // made (WebViewMissing) or the loop broke.
  base::Status Run();
  // True once the layer gave up on the web view (the user has been told).
  bool WebViewMissing() const;
  // Runs on the interface thread when the application quits, before Run returns.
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
  // Notifications shown as the tray icon's balloons.
  std::unique_ptr<Notifications> NewNotifications();
  EventEmitter& Events() override;
  void RunOnUiThreadAndWait(const std::function<void()>& work) override;
  void Quit() override;
  void OnSecondLaunch(std::function<void()> hook) override;
  // Never runs on Windows.
  void OnReopen(std::function<void()> hook) override;

  struct State;

 private:
  explicit WinApp(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace base::window

#endif  // BASE_WINDOW_WIN_WIN_APPLICATION_H_
