// The web view of a window: the environment every window shares, the view
// made in each window, the page served from the assets, and what happens
// when a process of the runtime fails.
#include <fmt/core.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/json/writer.h"
#include "base/process/win_text.h"
#include "base/window/bridge_protocol.h"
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

}  // namespace

std::filesystem::path WinApp::State::UserData() const {
  if (!options.storage_dir.empty()) return options.storage_dir;
  wchar_t buffer[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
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

}  // namespace base::window
