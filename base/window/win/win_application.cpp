#include "base/window/win/win_application.h"

#include <fmt/core.h>
#include <objbase.h>
#include <shlwapi.h>
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/fs/atomic_write.h"
#include "base/json/writer.h"
#include "base/process/win_text.h"
#include "base/window/bridge_protocol.h"
#include "base/window/page_calls.h"
#include "base/window/page_events.h"
#include "base/window/page_router.h"
#include "base/window/ui_hand_over.h"
#include "base/window/win/com.h"
#include "base/window/win/png_icon.h"
#include "base/window/win/shell_dialogs.h"
#include "base/window/win/single_instance.h"
#include "base/window/win/webview2.h"
#include "base/window/win/webview2_loader.h"
#include "base/window/win/win_notifications.h"
#include "base/window/win/win_tray.h"
#include "base/window/window_hooks.h"

namespace base::window {
namespace {

using base::process::ToUtf8;
using base::process::ToWide;

constexpr wchar_t kDispatchClass[] = L"ZendroUiDispatch";
constexpr wchar_t kWindowClass[] = L"ZendroWebWindow";
// The dispatcher's message: work is waiting in the queue.
constexpr UINT kRunWork = WM_APP + 1;

// Long answers a page was asked to fetch and has not: a page that fetches
// each at once never has more than a few.
constexpr size_t kMaxWaitingAnswers = 16;

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

std::string HresultText(HRESULT hr) {
  return fmt::format("0x{:08X}", static_cast<unsigned long>(hr));
}

bool DefaultAskUser(const std::string& title, const std::string& text) {
  return MessageBoxW(nullptr, ToWide(text).c_str(), ToWide(title).c_str(),
                     MB_YESNO | MB_ICONERROR | MB_SETFOREGROUND) == IDYES;
}

void DefaultOpenBrowser(const std::string& url) {
  if (auto opened = OpenInBrowser(url); !opened)
    fmt::print(stderr, "open in browser: {}\n", opened.error().message());
}

// The web view's user data under %LOCALAPPDATA%\<name>, never beside the
// executable, which may sit where the user cannot write.
std::filesystem::path DefaultUserData(const std::string& name) {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
  // check-paths: wide text
  std::filesystem::path base = n > 0 && n < MAX_PATH ? std::filesystem::path(buffer)
                                                     : std::filesystem::temp_directory_path();
  return base / ToWide(name.empty() ? "zendro" : name) / L"WebView2";
}

// A tray that shows nothing, for a process whose tray window failed.
class NoTray : public Tray {
 public:
  void SetIcon(std::string_view) override {}
  void SetTooltip(std::string_view) override {}
  void SetMenu(std::vector<MenuEntry>) override {}
  bool Checked(size_t) override { return false; }
  void SetChecked(size_t, bool) override {}
  void OnClick(std::function<void()>) override {}
};

class NoNotifications : public Notifications {
 public:
  base::Status Startup() override { return base::Fail("no tray icon to show notifications from"); }
  base::Status Shutdown() override { return base::Ok(); }
  base::Status Send(const Notification&) override {
    return base::Fail("no tray icon to show notifications from");
  }
  base::Result<bool> CheckPermission() override { return false; }
  base::Result<bool> RequestPermission() override { return false; }
  void OnResponse(std::function<void(const NotificationResponse&)>) override {}
};

}  // namespace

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
  std::filesystem::path UserData() const {
    return options.storage_dir.empty() ? DefaultUserData(options.name) : options.storage_dir;
  }

  static LRESULT CALLBACK DispatchProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
};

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
  void Focus() override {
    state_->RunOnUi([&] {
      if (!hwnd_) return;
      if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOW);
      SetForegroundWindow(hwnd_);
      SetActiveWindow(hwnd_);
      SetFocus(hwnd_);
    });
  }
  bool IsVisible() override {
    bool visible = false;
    state_->RunOnUi([&] { visible = hwnd_ && IsWindowVisible(hwnd_) && !IsIconic(hwnd_); });
    return visible;
  }
  bool IsFocused() override {
    bool focused = false;
    state_->RunOnUi([&] { focused = hwnd_ && GetActiveWindow() == hwnd_; });
    return focused;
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
  void DropView() {
    if (controller_) controller_->Close();
    controller_ = nullptr;
    view_ = nullptr;
  }

  std::shared_ptr<WinApp::State> state_;
  WindowOptions options_;
  HWND hwnd_ = nullptr;  // interface thread only; null once destroyed
  HBRUSH background_ = nullptr;
  HICON icon_ = nullptr;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  bool iconified_ = false;
  std::atomic<bool> loaded_{false};
  // Long answers until the page fetches them, by call id; dropped when the
  // view loads a page again. Interface thread only.
  std::map<int64_t, std::string> long_answers_;
  WindowHooks hooks_;
};

// ---------- State ----------

void WinApp::State::Post(std::function<void()> job) {
  {
    std::lock_guard lock(work_mu);
    if (!accepting_work) return;
    work.push_back(std::move(job));
  }
  PostMessageW(dispatcher, kRunWork, 0, 0);
}

void WinApp::State::RunQueuedWork() {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(work_mu);
      if (work.empty()) return;
      job = std::move(work.front());
      work.pop_front();
    }
    job();
  }
}

LRESULT CALLBACK WinApp::State::DispatchProc(HWND hwnd, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  if (message == kRunWork) {
    if (auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      state->RunQueuedWork();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void WinApp::State::EvaluateInEveryWindow(const std::string& script) {
  for (auto& weak : windows) {
    if (auto w = weak.lock()) w->Evaluate(script);
  }
}

void WinApp::State::OpenDialog(const std::shared_ptr<WinWebWindow>& window, PageRequest request) {
  std::weak_ptr<WinWebWindow> weak = window;
  // The dialog runs a loop of its own: not inside the view's event.
  Post([self = shared_from_this(), weak, req = std::move(request)] {
    auto w = weak.lock();
    if (!w) return;
    auto paths = AskOpenPaths(w->hwnd(), req);
    if (!paths) {
      self->Reply(weak, RejectScript(req.call_id, paths.error().message()));
      return;
    }
    self->Resolve(weak, req.call_id, PathsJson(*paths));
  });
}

void WinApp::State::SaveFile(const std::shared_ptr<WinWebWindow>& window, PageRequest request) {
  std::weak_ptr<WinWebWindow> weak = window;
  Post([self = shared_from_this(), weak, req = std::move(request)] {
    auto w = weak.lock();
    if (!w) return;
    std::optional<std::filesystem::path> path;
    if (self->options.choose_save_path) {
      path = self->options.choose_save_path(req.suggested_name);
    } else {
      auto chosen = AskSavePath(w->hwnd(), req.suggested_name);
      if (!chosen) {
        self->Reply(weak, RejectScript(req.call_id, chosen.error().message()));
        return;
      }
      path = std::move(*chosen);
    }
    if (!path.has_value()) {
      self->Resolve(weak, req.call_id, "null");
      return;
    }
    if (Status written = fs::WriteFileAtomic(*path, req.content, 0644); !written) {
      self->Reply(weak, RejectScript(req.call_id, written.error().message()));
      return;
    }
    self->Resolve(weak, req.call_id, json::Quote(ToUtf8(path->wstring())));
  });
}

void WinApp::State::NeedEnvironment(const std::shared_ptr<WinWebWindow>& window) {
  switch (environment_stage) {
    case Environment::kReady:
      window->AttachWebView(environment.get());
      return;
    case Environment::kFailed:
      return;
    case Environment::kStarting:
      waiting_for_environment.push_back(window);
      return;
    case Environment::kIdle:
      break;
  }
  waiting_for_environment.push_back(window);
  environment_stage = Environment::kStarting;
  auto runtime = FindWebViewRuntime();
  if (!runtime) {
    WebViewFailed(runtime.error());
    return;
  }
  fmt::print(stderr, "web view: runtime {} found by {}\n",
             runtime->version.empty() ? "(unknown version)" : runtime->version, runtime->found_by);
  std::weak_ptr<State> weak = shared_from_this();
  auto handler = MakeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [weak](HRESULT hr, ICoreWebView2Environment* made) -> HRESULT {
        auto self = weak.lock();
        if (!self) return S_OK;
        auto env =
            ComPtr<ICoreWebView2Environment>::Share(made).template Query<ICoreWebView2Environment>(
                IID_ICoreWebView2Environment);
        if (FAILED(hr) || !env) {
          self->WebViewFailed({WebViewProblem::kFailed, FAILED(hr) ? hr : E_NOINTERFACE,
                               "the runtime could not make an environment"});
          return S_OK;
        }
        self->environment = env;
        self->environment_stage = Environment::kReady;
        auto waiting = std::move(self->waiting_for_environment);
        self->waiting_for_environment.clear();
        for (auto& weak_window : waiting) {
          if (auto w = weak_window.lock()) w->AttachWebView(env.get());
        }
        return S_OK;
      });
  if (auto started = StartWebViewEnvironment(*runtime, UserData(), handler.get()); !started)
    WebViewFailed(started.error());
}

void WinApp::State::WebViewFailed(const WebViewError& error) {
  if (environment_stage == Environment::kFailed) return;
  environment_stage = Environment::kFailed;
  waiting_for_environment.clear();
  webview_missing = true;
  fmt::print(stderr, "web view: {} (HRESULT {})\n", error.detail, HresultText(error.result));
  std::fflush(stderr);
  UserMessage message = MissingRuntimeMessage(error, options.language);
  auto ask = options.ask_user ? options.ask_user : DefaultAskUser;
  if (ask(message.title, message.text) && options.open_browser)
    options.open_browser(kWebViewDownloadLink);
  PostQuitMessage(kWebViewMissingExitCode);
}

// ---------- WinWebWindow ----------

WinWebWindow::~WinWebWindow() {
  // Destroyed on whichever thread dropped the last reference: the window
  // goes on the interface thread.
  HWND hwnd = hwnd_;
  // From now on the window's messages no longer reach this object.
  if (hwnd) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  auto controller = controller_;
  HBRUSH brush = background_;
  HICON icon = icon_;
  controller_ = nullptr;
  view_ = nullptr;
  auto destroy = [hwnd, controller, brush, icon] {
    if (controller) controller->Close();
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    if (brush) DeleteObject(brush);
    if (icon) DestroyIcon(icon);
  };
  if (state_->OnUiThread()) {
    destroy();
  } else {
    state_->Post(destroy);
  }
}

void WinWebWindow::Build() {
  const Colour& bg = options_.background;
  background_ = CreateSolidBrush(RGB(bg.r, bg.g, bg.b));
  std::wstring title = ToWide(options_.title);
  hwnd_ = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                          CW_USEDEFAULT, options_.width, options_.height, nullptr, nullptr,
                          state_->instance, this);
  if (!hwnd_) {
    fmt::print(stderr, "window: cannot make the window ({})\n", GetLastError());
    return;
  }
  // The size is asked in device-independent pixels for the client area.
  const UINT dpi = GetDpiForWindow(hwnd_);
  RECT frame{0, 0, MulDiv(options_.width, dpi, 96), MulDiv(options_.height, dpi, 96)};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!state_->options.icon_png.empty()) {
    if (auto icon = IconFromPng(state_->options.icon_png, 0); icon) {
      icon_ = *icon;
      SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
      SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    }
  }
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  state_->NeedEnvironment(shared_from_this());
}

void WinWebWindow::AttachWebView(ICoreWebView2Environment* environment) {
  if (!hwnd_) return;
  std::weak_ptr<WinWebWindow> weak = weak_from_this();
  auto handler = MakeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [weak](HRESULT hr, ICoreWebView2Controller2* made) -> HRESULT {
        if (auto w = weak.lock()) w->OnControllerMade(hr, made);
        return S_OK;
      });
  HRESULT hr = environment->CreateCoreWebView2Controller(hwnd_, handler.get());
  if (FAILED(hr))
    state_->WebViewFailed({WebViewProblem::kFailed, hr, "the runtime refused to make a view"});
}

void WinWebWindow::OnControllerMade(HRESULT hr, ICoreWebView2Controller* made) {
  auto controller = ComPtr<ICoreWebView2Controller>::Share(made).Query<ICoreWebView2Controller>(
      IID_ICoreWebView2Controller);
  ComPtr<ICoreWebView2> view;
  if (SUCCEEDED(hr) && controller) controller->get_CoreWebView2(view.Receive());
  if (FAILED(hr) || !controller || !view) {
    state_->WebViewFailed({WebViewProblem::kFailed, FAILED(hr) ? hr : E_NOINTERFACE,
                           "the runtime could not make a view"});
    return;
  }
  if (!hwnd_) {
    controller->Close();
    return;
  }
  controller_ = controller;
  view_ = view;
  // Before the first paint: no white flash behind a dark page.
  if (auto c2 = controller_.Query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    const Colour& bg = options_.background;
    c2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{bg.a, bg.r, bg.g, bg.b});
  }
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view_->get_Settings(settings.Receive())) && settings) {
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreDevToolsEnabled(state_->options.dev_tools ? TRUE : FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
  }
  std::weak_ptr<WinWebWindow> weak = weak_from_this();
  view_->AddScriptToExecuteOnDocumentCreated(
      ToWide(kWebView2RelayScript).c_str(),
      MakeCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
          [](HRESULT added, LPCWSTR) -> HRESULT {
            if (FAILED(added))
              fmt::print(stderr, "web view: the page bridge was not added ({})\n",
                         HresultText(added));
            return S_OK;
          })
          .get());
  EventRegistrationToken token{};
  view_->add_WebMessageReceived(
      MakeCallback<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            auto w = weak.lock();
            if (!w || !args) return S_OK;
            // Only the page of our own origin speaks to the host.
            CoTaskString source;
            if (FAILED(args->get_Source(source.Receive())) || !w->IsEntry(ToUtf8(source.str())))
              return S_OK;
            CoTaskString text;
            if (FAILED(args->TryGetWebMessageAsString(text.Receive()))) return S_OK;
            w->state_->HandleMessage(w, ToUtf8(text.str()));
            return S_OK;
          })
          .get(),
      &token);
  view_->add_NavigationStarting(
      MakeCallback<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            auto w = weak.lock();
            if (!w || !args) return S_OK;
            CoTaskString uri;
            args->get_Uri(uri.Receive());
            std::string u = ToUtf8(uri.str());
            if (w->IsEntry(u)) {
              w->loaded_ = false;
              w->long_answers_.clear();  // the page that would fetch them is gone
              return S_OK;
            }
            args->put_Cancel(TRUE);
            BOOL user = FALSE;
            args->get_IsUserInitiated(&user);
            if (user) w->OpenOutside(u);
            return S_OK;
          })
          .get(),
      &token);
  view_->add_NewWindowRequested(
      MakeCallback<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            auto w = weak.lock();
            if (!w || !args) return S_OK;
            // No window is ever made: http(s) addresses go to the browser.
            args->put_Handled(TRUE);
            CoTaskString uri;
            args->get_Uri(uri.Receive());
            w->OpenOutside(ToUtf8(uri.str()));
            return S_OK;
          })
          .get(),
      &token);
  view_->add_NavigationCompleted(
      MakeCallback<ICoreWebView2NavigationCompletedEventHandler>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
            if (auto w = weak.lock()) w->loaded_ = true;
            return S_OK;
          })
          .get(),
      &token);
  view_->add_ProcessFailed(
      MakeCallback<ICoreWebView2ProcessFailedEventHandler>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            auto w = weak.lock();
            if (!w || !args) return S_OK;
            COREWEBVIEW2_PROCESS_FAILED_KIND kind =
                COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
            args->get_ProcessFailedKind(&kind);
            w->OnProcessFailed(kind);
            return S_OK;
          })
          .get(),
      &token);
  view_->add_WebResourceRequested(
      MakeCallback<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            if (auto w = weak.lock(); w && args) w->Serve(args);
            return S_OK;
          })
          .get(),
      &token);
  view_->AddWebResourceRequestedFilter(ToWide(state_->origin + "/*").c_str(),
                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  FitView();
  ShowView(IsWindowVisible(hwnd_) && !IsIconic(hwnd_));
  view_->Navigate(ToWide(StartAddress()).c_str());
}

void WinWebWindow::OnProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  fmt::print(stderr, "web view: page process ended ({}); reloading\n", static_cast<int>(kind));
  if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    if (view_) view_->Navigate(ToWide(StartAddress()).c_str());
    return;
  }
  // The browser process took the view and its environment with it: both are
  // made again.
  DropView();
  state_->environment = nullptr;
  state_->environment_stage = WinApp::State::Environment::kIdle;
  state_->NeedEnvironment(shared_from_this());
}

void WinWebWindow::Serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  static constexpr std::string_view kNotFound = "not found";
  static constexpr std::string_view kText = "text/plain; charset=utf-8";
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoTaskString uri;
  if (FAILED(args->get_Request(request.Receive())) || !request ||
      FAILED(request->get_Uri(uri.Receive()))) {
    return;
  }
  std::string u = ToUtf8(uri.str());
  if (!OwnOrigin(u)) return;  // the filter's business; left to the view
  std::string path = PathOf(u);
  if (std::optional<int64_t> call_id = AnswerCallId(path)) {
    // Only the view that was asked to fetch it gets a long answer.
    if (std::optional<std::string> answer = TakeLongAnswer(*call_id)) {
      Respond(args, 200, "OK", *answer, "application/json");
    } else {
      Respond(args, 404, "Not Found", kNotFound, kText);
    }
    return;
  }
  std::optional<Asset> asset;
  if (state_->options.assets) asset = state_->options.assets(path);
  if (!asset) {
    Respond(args, 404, "Not Found", kNotFound, kText);
    return;
  }
  Respond(args, 200, "OK", asset->data, asset->mime);
}

// Every answer of the origin, errors included, carries the same headers: a
// document shown from an error answer is under the page's policy too.
void WinWebWindow::Respond(ICoreWebView2WebResourceRequestedEventArgs* args, int status,
                           const char* reason, std::string_view body, std::string_view mime) {
  if (!state_->environment) return;
  auto stream = ComPtr<IStream>::Adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                                         static_cast<UINT>(body.size())));
  std::string headers = fmt::format(
      "Content-Security-Policy: {}\r\nContent-Type: {}\r\nX-Content-Type-Options: nosniff",
      state_->options.content_security_policy, mime);
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT hr = state_->environment->CreateWebResourceResponse(
      stream.get(), status, ToWide(reason).c_str(), ToWide(headers).c_str(), response.Receive());
  if (SUCCEEDED(hr) && response) args->put_Response(response.get());
}

void WinWebWindow::Evaluate(const std::string& script,
                            std::function<void(HRESULT, std::string)> done) {
  if (!view_) {
    if (done) done(E_UNEXPECTED, "");
    return;
  }
  auto handler = MakeCallback<ICoreWebView2ExecuteScriptCompletedHandler>(
      IID_ICoreWebView2ExecuteScriptCompletedHandler,
      [done = std::move(done)](HRESULT hr, LPCWSTR result) -> HRESULT {
        if (done) done(hr, result ? ToUtf8(result) : std::string());
        return S_OK;
      });
  view_->ExecuteScript(ToWide(script).c_str(), handler.get());
}

void WinWebWindow::Resolve(int64_t call_id, std::string json) {
  if (!view_) return;
  if (json.size() >= kLongAnswerBytes) {
    if (long_answers_.size() >= kMaxWaitingAnswers) long_answers_.erase(long_answers_.begin());
    long_answers_[call_id] = std::move(json);
    Evaluate(fmt::format("(function(id){{{}}})({});", kFetchAnswerFunction, call_id));
    return;
  }
  Evaluate(fmt::format("(function(id,json){{{}}})({},{});", kResolveFunction, call_id,
                       json::Quote(json)));
}

LRESULT CALLBACK WinWebWindow::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* w = reinterpret_cast<WinWebWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!w) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (!w->hwnd_) w->hwnd_ = hwnd;
  return w->Handle(message, wparam, lparam);
}

LRESULT WinWebWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = hwnd_;
  switch (message) {
    case WM_CLOSE:
      if (AskClose()) return 0;
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      DropView();
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      return 0;
    case WM_ERASEBKGND: {
      RECT r{};
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, background_);
      return 1;
    }
    case WM_SHOWWINDOW:
      // lparam set: shown or hidden with another window, not by itself.
      if (lparam == 0) {
        ShowView(wparam != 0 && !IsIconic(hwnd));
        Fire(wparam ? WindowEvent::kShow : WindowEvent::kHide);
      }
      break;
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) {
        if (!iconified_) {
          iconified_ = true;
          ShowView(false);
          Fire(WindowEvent::kMinimise);
        }
      } else {
        FitView();
        if (iconified_) {
          iconified_ = false;
          ShowView(true);
          Fire(WindowEvent::kUnminimise);
        }
      }
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) {
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        Fire(WindowEvent::kFocus);
      }
      break;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---------- WinApp ----------

WinApp::WinApp(std::shared_ptr<State> state) : state_(std::move(state)) {}

WinApp::~WinApp() {
  state_->events.Close();
  state_->EndLoop();
  state_->windows.clear();
  state_->tray.reset();
  state_->single_instance.reset();
  if (state_->dispatcher) {
    SetWindowLongPtrW(state_->dispatcher, GWLP_USERDATA, 0);
    DestroyWindow(state_->dispatcher);
  }
  // The environment and the runtime stay: the runtime may still hold
  // references of its own, and its DLL is never unloaded.
}

base::Result<std::unique_ptr<WinApp>> WinApp::Create(WinOptions options) {
  auto state = std::make_shared<State>();
  state->instance = ThisModule();
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE)
    return base::Fail("initialise COM: " + HresultText(hr));
  if (hr == RPC_E_CHANGED_MODE)
    return base::Fail("the interface thread is already a multi-threaded COM apartment");
  if (!options.open_browser) options.open_browser = DefaultOpenBrowser;
  state->calls = PageCalls(options.calls);
  state->options = std::move(options);
  // The posted work holds no reference: the state outlives the loop.
  state->hand_over = UiHandOver::Create(
      [raw = state.get()](std::function<void()> job) { raw->Post(std::move(job)); });

  WNDCLASSEXW dispatch{};
  dispatch.cbSize = sizeof(dispatch);
  dispatch.lpfnWndProc = State::DispatchProc;
  dispatch.hInstance = state->instance;
  dispatch.lpszClassName = kDispatchClass;
  RegisterClassExW(&dispatch);  // fails harmlessly when a second application registers it again
  WNDCLASSEXW window{};
  window.cbSize = sizeof(window);
  window.style = CS_HREDRAW | CS_VREDRAW;
  window.lpfnWndProc = WinWebWindow::WindowProc;
  window.hInstance = state->instance;
  window.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window.lpszClassName = kWindowClass;
  RegisterClassExW(&window);

  state->dispatcher = CreateWindowExW(0, kDispatchClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      state->instance, nullptr);
  if (!state->dispatcher)
    return base::Fail(fmt::format("make the interface thread's window: error {}", GetLastError()));
  SetWindowLongPtrW(state->dispatcher, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.get()));
  return std::unique_ptr<WinApp>(new WinApp(std::move(state)));
}

base::Result<bool> WinApp::Register() {
  if (state_->options.instance_name.empty()) return false;
  std::weak_ptr<State> weak = state_;
  SingleInstance::Options options;
  options.id = state_->options.instance_name;
  options.on_second_launch = [weak] {
    auto state = weak.lock();
    if (!state) return;
    std::function<void()> hook;
    {
      std::lock_guard lock(state->hooks_mu);
      hook = state->second_launch;
    }
    if (hook) hook();
  };
  ASSIGN_OR_RETURN(SingleInstance::Claim claim,
                   SingleInstance::Acquire(state_->instance, std::move(options)),
                   "single instance");
  if (claim.handed_over()) return true;
  state_->single_instance = std::move(claim.instance);
  return false;
}

base::Status WinApp::Run() {
  state_->StartLoop();
  MSG msg{};
  BOOL got = 0;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  state_->events.Close();
  // The loop has ended: nothing handed to it runs any more.
  state_->EndLoop();
  std::function<void()> hook;
  {
    std::lock_guard lock(state_->hooks_mu);
    hook = state_->shutdown;
  }
  if (hook) hook();
  if (state_->webview_missing) return base::Fail("the web view could not be made");
  if (got < 0) return base::Fail(fmt::format("message loop failed: error {}", GetLastError()));
  return base::Ok();
}

bool WinApp::WebViewMissing() const { return state_->webview_missing; }

void WinApp::OnShutdown(std::function<void()> hook) {
  std::lock_guard lock(state_->hooks_mu);
  state_->shutdown = std::move(hook);
}

bool WinApp::WaitForCalls(std::chrono::milliseconds limit) { return state_->calls.Wait(limit); }

base::Result<std::string> WinApp::EvaluateForTest(Window& window, const std::string& script) {
  auto* w = dynamic_cast<WinWebWindow*>(&window);
  if (!w) return base::Fail("not a window of this application");
  struct Job {
    bool done = false;  // guarded by the hand-over's lock, as is the result
    base::Result<std::string> result = base::Fail("not run");
  };
  std::shared_ptr<State> state = state_;
  auto job = std::make_shared<Job>();
  const bool ran = state->RunOnUi([&] {
    w->Evaluate(script, [state, job](HRESULT hr, std::string json) {
      state->hand_over->Complete([&] {
        if (SUCCEEDED(hr)) {
          job->result = std::move(json);
        } else {
          job->result = base::Fail("script failed: " + HresultText(hr));
        }
        job->done = true;
      });
    });
  });
  if (!ran) return base::Fail("the event loop has ended");
  if (!state->hand_over->WaitUntil([&] { return job->done; }))
    return base::Fail("the event loop ended before the script's result arrived");
  return job->result;
}

bool WinApp::PageLoaded(Window& window) {
  auto* w = dynamic_cast<WinWebWindow*>(&window);
  return w && w->loaded();
}

std::shared_ptr<Window> WinApp::NewWindow(const WindowOptions& options) {
  std::shared_ptr<WinWebWindow> window;
  state_->RunOnUi([&] {
    window = std::make_shared<WinWebWindow>(state_, options);
    std::erase_if(state_->windows, [](auto& w) { return w.expired(); });
    state_->windows.push_back(window);
    window->Build();
  });
  return window;
}

Tray& WinApp::GetTray() {
  state_->RunOnUi([&] {
    if (state_->tray || state_->no_tray) return;
    std::weak_ptr<State> weak = state_;
    auto tray = WinTray::Create(state_->instance, [weak](const std::function<void()>& work) {
      if (auto s = weak.lock()) s->RunOnUi(work);
    });
    if (tray) {
      state_->tray = std::move(*tray);
    } else {
      fmt::print(stderr, "tray: {}\n", tray.error().message());
      state_->no_tray = std::make_unique<NoTray>();
    }
  });
  if (state_->tray) return *state_->tray;
  return *state_->no_tray;
}

std::unique_ptr<Notifications> WinApp::NewNotifications() {
  GetTray();
  if (!state_->tray) return std::make_unique<NoNotifications>();
  return std::make_unique<WinNotifications>(*state_->tray, NotificationSwitches{});
}

EventEmitter& WinApp::Events() { return state_->events; }

void WinApp::RunOnUiThreadAndWait(const std::function<void()>& work) { state_->RunOnUi(work); }

void WinApp::Quit() {
  state_->RunOnUi([] { PostQuitMessage(0); });
}

void WinApp::OnSecondLaunch(std::function<void()> hook) {
  std::lock_guard lock(state_->hooks_mu);
  state_->second_launch = std::move(hook);
}

void WinApp::OnReopen(std::function<void()> hook) {
  std::lock_guard lock(state_->hooks_mu);
  state_->reopen = std::move(hook);
}

}  // namespace base::window
