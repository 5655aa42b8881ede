// The state the Windows application's files share: the interface thread's
// loop and the work handed to it, the hooks, the tray, and the web view
// environment every window shares. Internal to the window layer.
#ifndef BASE_WINDOW_WIN_WIN_APP_STATE_H_
#define BASE_WINDOW_WIN_WIN_APP_STATE_H_

#include <fmt/core.h>
#include <windows.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/window/page_calls.h"
#include "base/window/page_events.h"
#include "base/window/page_router.h"
#include "base/window/ui_hand_over.h"
#include "base/window/win/com.h"
#include "base/window/win/single_instance.h"
#include "base/window/win/webview2.h"
#include "base/window/win/webview2_loader.h"
#include "base/window/win/win_application.h"
#include "base/window/win/win_tray.h"

namespace base::window {

inline constexpr wchar_t kWindowClass[] = L"ZendroWebWindow";
// The dispatcher's timer for an answer of the runtime.
inline constexpr UINT_PTR kRuntimeTimer = 1;

inline std::string HresultText(HRESULT hr) {
  return fmt::format("0x{:08X}", static_cast<unsigned long>(hr));
}

class WinWebWindow;

struct WinApp::State : std::enable_shared_from_this<WinApp::State>,
                       PageRouter<WinApp::State, WinWebWindow> {
  WinOptions options;
  std::string origin = kWebView2Origin;
  HINSTANCE instance = nullptr;
  HWND dispatcher = nullptr;  // message-only window of the interface thread
  std::shared_ptr<UiHandOver> hand_over;
  PageCalls calls{nullptr};

  std::mutex hooks_mu;  // guards the hooks below
  std::function<void()> second_launch;
  std::function<void()> reopen;
  std::function<void()> shutdown;

  // Interface thread only.
  std::vector<std::weak_ptr<WinWebWindow>> windows;
  std::unique_ptr<SingleInstance> single_instance;
  std::unique_ptr<WinTray> tray;
  std::unique_ptr<Tray> no_tray;

  // The web view environment, made once for every window; interface thread only.
  enum class Environment { kIdle, kStarting, kReady, kFailed };
  Environment environment_stage = Environment::kIdle;
  ComPtr<ICoreWebView2Environment> environment;
  std::vector<std::weak_ptr<WinWebWindow>> waiting_for_environment;
  std::atomic<bool> webview_missing{false};
  // What the runtime has been asked and not yet answered: the environment,
  // or views for `views_owed` windows. A timer of the dispatcher
  // (kRuntimeTimer) gives up on it after options.webview_start_limit.
  const char* awaited_step = nullptr;
  int views_owed = 0;

  // The page's events: drained here at once on the interface thread, else
  // by the loop, the job keeping the state alive until it has run.
  PageEvents events{[this] {
                      if (OnUiThread()) {
                        events.Drain();
                      } else {
                        Post([keep = shared_from_this()] { keep->events.Drain(); });
                      }
                    },
                    [this](const std::string& script) { EvaluateInEveryWindow(script); }};

  // Work queued for the interface thread's loop; once the loop has ended
  // nothing is queued and what was is dropped.
  std::mutex work_mu;  // guards work and accepting_work
  std::deque<std::function<void()>> work;
  bool accepting_work = true;
  void StartLoop() {
    {
      std::lock_guard lock(work_mu);
      accepting_work = true;
    }
    hand_over->LoopStarts();
  }
  void EndLoop() {
    {
      std::lock_guard lock(work_mu);
      accepting_work = false;
      work.clear();
    }
    hand_over->LoopEnded();
  }

  bool OnUiThread() const { return hand_over->OnUiThread(); }
  // Queues `job` for the interface thread's loop; dropped once the loop has ended.
  void Post(std::function<void()> job);
  void RunQueuedWork();
  bool RunOnUi(const std::function<void()>& job) { return hand_over->RunOnUi(job); }
  void EvaluateInEveryWindow(const std::string& script);
  // The page's requests for a file dialog and for saving a file (PageRouter).
  void OpenDialog(const std::shared_ptr<WinWebWindow>& window, PageRequest request);
  void SaveFile(const std::shared_ptr<WinWebWindow>& window, PageRequest request);

  // Interface thread: hands `window` the environment once there is one.
  void NeedEnvironment(const std::shared_ptr<WinWebWindow>& window);
  // Interface thread: tells the user once, logs, and ends the loop.
  void WebViewFailed(const WebViewError& error);
  // Interface thread: the runtime was asked for `step` ("the environment",
  // "a view"); the wait for its answer starts again.
  void AwaitRuntime(const char* step);
  // Interface thread: the runtime answered what it was asked last.
  void RuntimeAnswered();
  // Interface thread: the wait ran out.
  void RuntimeSilent();
  // Interface thread: the tray's icon is made again at the display's new DPI.
  void DpiChanged();
  // The web view's user data: the options' folder, else one under
  // %LOCALAPPDATA%\<name>, never beside the executable, which may sit where
  // the user cannot write.
  std::filesystem::path UserData() const;

  static LRESULT CALLBACK DispatchProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
};

}  // namespace base::window

#endif  // BASE_WINDOW_WIN_WIN_APP_STATE_H_
