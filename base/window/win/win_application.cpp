#include "base/window/win/win_application.h"

#include <fmt/core.h>
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "base/fs/atomic_write.h"
#include "base/json/writer.h"
#include "base/process/win_text.h"
#include "base/window/win/shell_dialogs.h"
#include "base/window/win/win_app_state.h"
#include "base/window/win/win_notifications.h"
#include "base/window/win/win_web_window.h"

namespace base::window {
namespace {

using base::process::ToUtf8;

constexpr wchar_t kDispatchClass[] = L"ZendroUiDispatch";
// The dispatcher's message: work is waiting in the queue.
constexpr UINT kRunWork = WM_APP + 1;

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

void DefaultOpenBrowser(const std::string& url) {
  if (auto opened = OpenInBrowser(url); !opened)
    fmt::print(stderr, "open in browser: {}\n", opened.error().message());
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
  if (message == WM_TIMER && wparam == kRuntimeTimer) {
    KillTimer(hwnd, kRuntimeTimer);
    if (auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      state->RuntimeSilent();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void WinApp::State::DpiChanged() {
  if (tray) tray->FitIconToDpi();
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
      auto chosen = AskSavePath(w->hwnd(), req.suggested_name, self->options.language);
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
  // The program's instance name also names it to the shell, before any
  // window: its notification switch is then found under that name.
  if (!options.instance_name.empty()) {
    if (base::Status named = SetProcessAppId(options.instance_name); !named)
      fmt::print(stderr, "{}\n", named.error().message());
  }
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
