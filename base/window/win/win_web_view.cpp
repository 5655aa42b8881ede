// The web view of a window: the environment every window shares, the view
// made in each window, the page served from the assets, and what happens
// when a process of the runtime fails.
#include <fmt/core.h>
#include <shlwapi.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/json/writer.h"
#include "base/process/win_text.h"
#include "base/window/bridge_protocol.h"
#include "base/window/win/browser_keys.h"
#include "base/window/win/win_app_state.h"
#include "base/window/win/win_web_window.h"

namespace base::window {
namespace {

using base::process::ToUtf8;
using base::process::ToWide;

// Long answers a page was asked to fetch and has not: a page that fetches
// each at once never has more than a few.
constexpr size_t kMaxWaitingAnswers = 16;

bool DefaultAskUser(const std::string& title, const std::string& text) {
  return MessageBoxW(nullptr, ToWide(text).c_str(), ToWide(title).c_str(),
                     MB_YESNO | MB_ICONERROR | MB_SETFOREGROUND) == IDYES;
}

// The question for a page that has not responded for `seconds`, in the
// interface language ("zh…" or else English): yes reloads, no waits.
UserMessage BusyPageMessage(std::string_view language, int seconds) {
  if (language.starts_with("zh")) {
    return {"ZENDRO Agent 没有响应",
            fmt::format("页面已经 {} 秒没有响应，可能还在处理很长的对话或文档。\n\n"
                        "现在重新加载页面吗？还没有发送的输入会丢失。选择“否”继续等待。",
                        seconds)};
  }
  return {"ZENDRO Agent is not responding",
          fmt::format("The page has not responded for {} seconds; it may still be working on "
                      "a long conversation or document.\n\nReload the page now? Anything typed "
                      "and not yet sent is lost. Choose No to keep waiting.",
                      seconds)};
}

int WholeSeconds(std::chrono::steady_clock::duration d) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

}  // namespace

std::filesystem::path WinApp::State::UserData() const {
  if (!options.storage_dir.empty()) return options.storage_dir;
  wchar_t buffer[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
  // check-paths: wide text
  std::filesystem::path base = n > 0 && n < MAX_PATH ? std::filesystem::path(buffer)
                                                     : std::filesystem::temp_directory_path();
  return base / ToWide(options.name.empty() ? "zendro" : options.name) / L"WebView2";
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
        // An answer after the layer gave up on it changes nothing.
        if (!self || self->environment_stage != Environment::kStarting) return S_OK;
        self->RuntimeAnswered();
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
  if (auto started = StartWebViewEnvironment(*runtime, UserData(), handler.get()); !started) {
    WebViewFailed(started.error());
    return;
  }
  AwaitRuntime("the environment");
}

void WinApp::State::AwaitRuntime(const char* step) {
  awaited_step = step;
  const auto limit = options.webview_start_limit.count();
  SetTimer(dispatcher, kRuntimeTimer, static_cast<UINT>(std::max<int64_t>(limit, 1)), nullptr);
}

void WinApp::State::RuntimeAnswered() {
  if (views_owed > 0) return;  // the wait goes on for the others
  awaited_step = nullptr;
  KillTimer(dispatcher, kRuntimeTimer);
}

void WinApp::State::RuntimeSilent() {
  if (!awaited_step) return;
  const int seconds = static_cast<int>(
      std::chrono::duration_cast<std::chrono::seconds>(options.webview_start_limit).count());
  WebViewError error{WebViewProblem::kNoAnswer, HRESULT_FROM_WIN32(ERROR_TIMEOUT),
                     fmt::format("the runtime never answered: {} was asked for and not made "
                                 "within {} ms",
                                 awaited_step, options.webview_start_limit.count())};
  error.waited_seconds = seconds;
  awaited_step = nullptr;
  WebViewFailed(error);
}

void WinApp::State::WebViewFailed(const WebViewError& error) {
  if (environment_stage == Environment::kFailed) return;
  environment_stage = Environment::kFailed;
  waiting_for_environment.clear();
  KillTimer(dispatcher, kRuntimeTimer);
  awaited_step = nullptr;
  webview_missing = true;
  fmt::print(stderr, "web view: {} (HRESULT {})\n", error.detail, HresultText(error.result));
  std::fflush(stderr);
  UserMessage message = MissingRuntimeMessage(error, options.language);
  auto ask = options.ask_user ? options.ask_user : DefaultAskUser;
  if (ask(message.title, message.text) && options.open_browser)
    options.open_browser(kWebViewDownloadLink);
  PostQuitMessage(kWebViewMissingExitCode);
}

void WinWebWindow::AttachWebView(ICoreWebView2Environment* environment) {
  if (!hwnd_) return;
  std::weak_ptr<WinWebWindow> weak = weak_from_this();
  auto handler = MakeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [weak, state = std::weak_ptr<WinApp::State>(state_)](
          HRESULT hr, ICoreWebView2Controller2* made) -> HRESULT {
        auto s = state.lock();
        if (s && s->views_owed > 0) --s->views_owed;
        if (auto w = weak.lock()) {
          w->OnControllerMade(hr, made);
          return S_OK;
        }
        // The window went while its view was being made.
        if (made && SUCCEEDED(hr)) made->Close();
        if (s) s->RuntimeAnswered();
        return S_OK;
      });
  HRESULT hr = environment->CreateCoreWebView2Controller(hwnd_, handler.get());
  if (FAILED(hr)) {
    state_->WebViewFailed({WebViewProblem::kFailed, hr, "the runtime refused to make a view"});
    return;
  }
  ++state_->views_owed;
  state_->AwaitRuntime("a view");
}

void WinWebWindow::OnControllerMade(HRESULT hr, ICoreWebView2Controller* made) {
  // A view that comes after the layer gave up is not used.
  if (state_->environment_stage == WinApp::State::Environment::kFailed) {
    if (made && SUCCEEDED(hr)) made->Close();
    return;
  }
  state_->RuntimeAnswered();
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
  if (FAILED(HoldBrowserKeys(controller_.get())))
    fmt::print(stderr, "web view: reload and history keys stay with the view\n");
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
  // The window was activated before there was a view to take the keyboard.
  if (GetActiveWindow() == hwnd_) FocusView();
}

void WinWebWindow::OnProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      fmt::print(stderr, "web view: the browser process ended; making the view again\n");
      // The browser process took the view and its environment with it: both
      // are made again.
      DropView();
      state_->environment = nullptr;
      state_->environment_stage = WinApp::State::Environment::kIdle;
      state_->NeedEnvironment(shared_from_this());
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      // The page is gone; the runtime shows an error page in its place.
      fmt::print(stderr, "web view: the page's process ended; reloading\n");
      Reload();
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      PageUnresponsive();
      return;
    default:
      // A frame's, the GPU's or a helper's process: the page lives on and
      // the runtime starts what it needs again.
      fmt::print(stderr, "web view: a helper process ended ({}); the page goes on\n",
                 static_cast<int>(kind));
      return;
  }
}

void WinWebWindow::Reload() {
  // Whatever the old page was busy with no longer counts.
  unresponsive_since_.reset();
  ++probe_generation_;
  if (view_) view_->Navigate(ToWide(StartAddress()).c_str());
}

// The runtime reports a busy page every few seconds until it answers again,
// which a script run in it tells: its result comes once the page is free.
void WinWebWindow::PageUnresponsive() {
  const auto now = std::chrono::steady_clock::now();
  if (!unresponsive_since_) {
    fmt::print(stderr, "web view: the page does not respond; waiting for it\n");
    unresponsive_since_ = now;
    const uint64_t generation = ++probe_generation_;
    std::weak_ptr<WinWebWindow> weak = weak_from_this();
    Evaluate("0", [weak, generation](HRESULT, std::string) {
      auto w = weak.lock();
      if (!w || w->probe_generation_ != generation) return;
      fmt::print(stderr, "web view: the page responds again\n");
      w->unresponsive_since_.reset();
    });
    return;
  }
  if (asking_about_busy_page_ || now - *unresponsive_since_ < state_->options.unresponsive_patience)
    return;
  asking_about_busy_page_ = true;
  // The question runs a loop of its own: not inside the view's event.
  std::weak_ptr<WinWebWindow> weak = weak_from_this();
  state_->Post([weak] {
    if (auto w = weak.lock()) w->AskAboutBusyPage();
  });
}

void WinWebWindow::AskAboutBusyPage() {
  const auto since = unresponsive_since_.value_or(std::chrono::steady_clock::now());
  UserMessage message = BusyPageMessage(state_->options.language,
                                        WholeSeconds(std::chrono::steady_clock::now() - since));
  auto ask = state_->options.ask_user ? state_->options.ask_user : DefaultAskUser;
  const bool reload = ask(message.title, message.text);
  asking_about_busy_page_ = false;
  // A page that answered while the question was open keeps what it has.
  if (!unresponsive_since_) return;
  if (reload) {
    fmt::print(stderr, "web view: the page still does not respond; reloading at the user's word\n");
    Reload();
  } else {
    fmt::print(stderr, "web view: the page still does not respond; the user waits\n");
    unresponsive_since_ = std::chrono::steady_clock::now();
  }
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

}  // namespace base::window
