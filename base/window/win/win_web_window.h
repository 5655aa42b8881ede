// A top-level window of the Windows form whose client area a WebView2 view
// fills. Its parts live apart: the window itself (win_web_window.cpp), the
// view's making, serving and failures (win_web_view.cpp), and keyboard focus
// and activation (win_focus.cpp). Internal to the window layer.
#ifndef BASE_WINDOW_WIN_WIN_WEB_WINDOW_H_
#define BASE_WINDOW_WIN_WIN_WEB_WINDOW_H_

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/window/win/com.h"
#include "base/window/win/webview2.h"
#include "base/window/win/win_app_state.h"
#include "base/window/window.h"
#include "base/window/window_hooks.h"

namespace base::window {

class WinWebWindow : public Window, public std::enable_shared_from_this<WinWebWindow> {
 public:
  WinWebWindow(std::shared_ptr<WinApp::State> state, WindowOptions options)
      : state_(std::move(state)), options_(std::move(options)) {}
  ~WinWebWindow() override;

  void Build();  // on the interface thread
  // Interface thread: makes the view in this window.
  void AttachWebView(ICoreWebView2Environment* environment);

  void Show() override {
    state_->RunOnUi([&] {
      if (hwnd_) ShowWindow(hwnd_, SW_SHOW);
    });
  }
  void Hide() override {
    state_->RunOnUi([&] {
      if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
    });
  }
  void Restore() override {
    state_->RunOnUi([&] {
      if (hwnd_ && IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    });
  }
  void Focus() override;
  bool IsVisible() override {
    bool visible = false;
    state_->RunOnUi([&] { visible = hwnd_ && IsWindowVisible(hwnd_) && !IsIconic(hwnd_); });
    return visible;
  }
  bool IsFocused() override;
  bool Exists() override {
    bool exists = false;
    state_->RunOnUi([&] { exists = hwnd_ != nullptr; });
    return exists;
  }
  void OnClosing(std::function<bool()> hook) override { hooks_.SetClosing(std::move(hook)); }
  void OnEvent(std::function<void(WindowEvent)> hook) override { hooks_.Add(std::move(hook)); }

  HWND hwnd() const { return hwnd_; }
  bool loaded() const { return loaded_; }
  ICoreWebView2* view() const { return view_.get(); }
  void Evaluate(const std::string& script,
                std::function<void(HRESULT, std::string)> done = nullptr);
  // Answers call `call_id` with the value parsed as data in the page, or, for
  // a long answer, asks the page to fetch it. `json` comes from ResolveJson.
  void Resolve(int64_t call_id, std::string json);
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  std::optional<std::string> TakeLongAnswer(int64_t call_id) {
    auto it = long_answers_.find(call_id);
    if (it == long_answers_.end()) return std::nullopt;
    std::string answer = std::move(it->second);
    long_answers_.erase(it);
    return answer;
  }

 private:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  // The window became active or inactive; true when the keyboard went into
  // the view, which the default handling would take back to the window.
  bool Activated(bool active, bool minimised);
  // Moves the keyboard into the page; false while there is no view.
  bool FocusView();
  // Makes the window's icons for `dpi`.
  void MakeIcons(UINT dpi);
  void Fire(WindowEvent event) { hooks_.Fire(event); }
  bool AskClose() { return hooks_.AskClose(); }
  void FitView() {
    if (!controller_ || !hwnd_) return;
    RECT bounds{};
    GetClientRect(hwnd_, &bounds);
    controller_->put_Bounds(bounds);
  }
  void ShowView(bool shown) {
    if (controller_) controller_->put_IsVisible(shown ? TRUE : FALSE);
  }
  std::string StartAddress() const {
    return state_->origin + (options_.start_path.empty() ? "/" : options_.start_path);
  }
  bool OwnOrigin(std::string_view u) const {
    const std::string& o = state_->origin;
    return u.size() >= o.size() && u.substr(0, o.size()) == o &&
           (u.size() == o.size() || u[o.size()] == '/');
  }
  // The request path of an address of our origin, without query or fragment.
  std::string PathOf(std::string_view u) const {
    std::string_view path = u.substr(state_->origin.size());
    path = path.substr(0, path.find_first_of("?#"));
    return path.empty() ? "/" : std::string(path);
  }
  // The page's entry document, whatever its query or fragment: the only
  // document the view shows.
  bool IsEntry(std::string_view u) const {
    return OwnOrigin(u) && PathOf(u) == (options_.start_path.empty() ? "/" : options_.start_path);
  }
  // Our own origin is an https address that only this view can show.
  void OpenOutside(const std::string& uri) {
    if (IsBrowserAddress(uri) && !OwnOrigin(uri) && state_->options.open_browser)
      state_->options.open_browser(uri);
  }
  void OnControllerMade(HRESULT hr, ICoreWebView2Controller* controller);
  void Serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  void Respond(ICoreWebView2WebResourceRequestedEventArgs* args, int status, const char* reason,
               std::string_view body, std::string_view mime);
  void OnProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  // The runtime reports the page unresponsive (again).
  void PageUnresponsive();
  // Asks the user whether to go on waiting for a busy page or to reload it.
  void AskAboutBusyPage();
  // Loads the entry document again.
  void Reload();
  void DropView() {
    if (controller_) controller_->Close();
    controller_ = nullptr;
    view_ = nullptr;
  }

  std::shared_ptr<WinApp::State> state_;
  WindowOptions options_;
  HWND hwnd_ = nullptr;  // interface thread only; null once destroyed
  HBRUSH background_ = nullptr;
  HICON icon_ = nullptr;        // the title bar's
  HICON large_icon_ = nullptr;  // the taskbar's and Alt+Tab's
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  bool iconified_ = false;
  std::atomic<bool> loaded_{false};
  // Long answers until the page fetches them, by call id; dropped when the
  // view loads a page again. Interface thread only.
  std::map<int64_t, std::string> long_answers_;
  // Since when the runtime has been reporting the page unresponsive; unset
  // once a script the page was given comes back (the probe of that
  // generation). Interface thread only.
  std::optional<std::chrono::steady_clock::time_point> unresponsive_since_;
  uint64_t probe_generation_ = 0;
  bool asking_about_busy_page_ = false;
  WindowHooks hooks_;
};

}  // namespace base::window

#endif  // BASE_WINDOW_WIN_WIN_WEB_WINDOW_H_
