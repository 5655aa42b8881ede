// A WebView2 runtime of the tests' own: a DLL exporting the runtime's entry
// point, whose environment, controller and view implement the declared
// interfaces, record what the window layer asks of them and let the tests
// play the page (stand_in_runtime.h). Callbacks come later on the calling
// thread, from its message loop, as the real runtime's do.
#include "base/window/win/testing/stand_in_runtime.h"

#include <objbase.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/process/win_text.h"
#include "base/window/win/com.h"
#include "base/window/win/testing/webview2_stubs.h"

namespace base::window::testing {
namespace {

using base::process::ToUtf8;

// Guards the journal and the jobs waiting for the loop.
std::mutex g_mu;
std::vector<std::string> g_journal;
std::map<UINT_PTR, std::function<void()>> g_later;

// Interface thread only: while the page is busy, the results of scripts it
// is given wait here, as a page running a long script answers none.
bool g_busy = false;
std::vector<std::function<void()>> g_held_results;
// Completions the runtime was asked for and never gives (ZK_STAND_IN_FAIL
// "environment-silent" or "controller-silent"): kept, as a stalled runtime
// keeps them.
std::vector<ComPtr<IUnknown>> g_never_answered;

void Note(std::string line) {
  std::lock_guard lock(g_mu);
  g_journal.push_back(std::move(line));
}

std::string Utf8(LPCWSTR text) { return text ? ToUtf8(text) : std::string(); }

void CALLBACK RunLater(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  std::function<void()> job;
  {
    std::lock_guard lock(g_mu);
    auto it = g_later.find(id);
    if (it == g_later.end()) return;
    job = std::move(it->second);
    g_later.erase(it);
  }
  job();
}

// Runs `job` from the calling thread's message loop.
void Later(std::function<void()> job) {
  std::lock_guard lock(g_mu);
  UINT_PTR id = SetTimer(nullptr, 0, 0, RunLater);
  g_later[id] = std::move(job);
}

LPWSTR CoTaskCopy(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) wcscpy(out, text.c_str());
  return out;
}

bool Failing(const wchar_t* what) {
  wchar_t value[32] = {};
  DWORD n = GetEnvironmentVariableW(L"ZK_STAND_IN_FAIL", value, 32);
  return n > 0 && n < 32 && wcscmp(value, what) == 0;
}

// Completes a stub with IUnknown: answers its own interface ids.
template <typename Base>
class Object : public Base {
 public:
  explicit Object(std::initializer_list<IID> iids) : iids_(iids) {}
  virtual ~Object() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    bool known = IsEqualIID(riid, IID_IUnknown);
    for (const IID& iid : iids_) known = known || IsEqualIID(riid, iid);
    if (!known) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<Base*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::vector<IID> iids_;
  std::atomic<ULONG> refs_{1};
};

template <typename T, typename... Args>
ComPtr<T> Make(Args&&... args) {
  return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

class Settings : public Object<StubSettings> {
 public:
  Settings() : Object({IID_ICoreWebView2Settings}) {}
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override {
    return Put("IsScriptEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override {
    return Put("IsWebMessageEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) override {
    return Put("AreDefaultScriptDialogsEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override {
    return Put("IsStatusBarEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override {
    return Put("AreDevToolsEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
    return Put("AreDefaultContextMenusEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override {
    return Put("AreHostObjectsAllowed", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override {
    return Put("IsZoomControlEnabled", v);
  }

 private:
  HRESULT Put(const char* name, BOOL v) {
    Note(std::string("setting ") + name + (v ? " 1" : " 0"));
    return S_OK;
  }
};

class Request : public Object<StubWebResourceRequest> {
 public:
  explicit Request(std::wstring uri) : Object({IID_ICoreWebView2WebResourceRequest}), uri_(uri) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = CoTaskCopy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = CoTaskCopy(L"GET");
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class Response : public Object<StubWebResourceResponse> {
 public:
  Response(int status, std::wstring reason, std::wstring headers, std::string body)
      : Object({IID_ICoreWebView2WebResourceResponse}),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)),
        body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = status_;
    return S_OK;
  }
  std::string Describe() const {
    std::string headers = ToUtf8(headers_);
    for (size_t at = headers.find("\r\n"); at != std::string::npos; at = headers.find("\r\n"))
      headers.replace(at, 2, "|");
    return std::to_string(status_) + " " + ToUtf8(reason_) + "|" + headers + "|" + body_;
  }

 private:
  int status_;
  std::wstring reason_;
  std::wstring headers_;
  std::string body_;
};

class ResourceArgs : public Object<StubWebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(std::wstring uri)
      : Object({IID_ICoreWebView2WebResourceRequestedEventArgs}),
        request_(Make<Request>(std::move(uri))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    request_->AddRef();
    *request = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = ComPtr<ICoreWebView2WebResourceResponse>::Share(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
  // Only responses of this runtime are ever put here.
  Response* response() const { return static_cast<Response*>(response_.get()); }

 private:
  ComPtr<Request> request_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
};

class MessageArgs : public Object<StubWebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring text)
      : Object({IID_ICoreWebView2WebMessageReceivedEventArgs}),
        source_(std::move(source)),
        text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = CoTaskCopy(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = CoTaskCopy(text_);
    return S_OK;
  }

 private:
  std::wstring source_;
  std::wstring text_;
};

class NavigationArgs : public Object<StubNavigationStartingEventArgs> {
 public:
  NavigationArgs(std::wstring uri, BOOL user)
      : Object({IID_ICoreWebView2NavigationStartingEventArgs}), uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = CoTaskCopy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
    *redirected = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  bool cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  BOOL user_;
  BOOL cancel_ = FALSE;
};

class CompletedArgs : public Object<StubNavigationCompletedEventArgs> {
 public:
  CompletedArgs() : Object({IID_ICoreWebView2NavigationCompletedEventArgs}) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = TRUE;
    return S_OK;
  }
};

class NewWindowArgs : public Object<StubNewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri)
      : Object({IID_ICoreWebView2NewWindowRequestedEventArgs}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = CoTaskCopy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  bool handled() const { return handled_; }

 private:
  std::wstring uri_;
  BOOL handled_ = FALSE;
};

class KeyArgs : public Object<StubAcceleratorKeyPressedEventArgs> {
 public:
  KeyArgs(int kind, UINT key, BOOL alt)
      : Object({IID_ICoreWebView2AcceleratorKeyPressedEventArgs}), kind_(kind), key_(key) {
    status_.RepeatCount = 1;
    status_.IsMenuKeyDown = alt;
    status_.IsKeyReleased = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP ||
                            kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(kind_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  bool handled() const { return handled_; }

 private:
  int kind_;
  UINT key_;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status_{};
  BOOL handled_ = FALSE;
};

class FailedArgs : public Object<StubProcessFailedEventArgs> {
 public:
  explicit FailedArgs(int kind) : Object({IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind_);
    return S_OK;
  }

 private:
  int kind_;
};

// Handlers registered with add_*, by event.
template <typename Handler>
class HandlerList {
 public:
  HRESULT Add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    handlers_.push_back(ComPtr<Handler>::Share(handler));
    token->value = static_cast<__int64>(handlers_.size());
    return S_OK;
  }
  template <typename Sender, typename Args>
  void Fire(Sender* sender, Args* args) {
    auto handlers = handlers_;
    for (auto& h : handlers) h->Invoke(sender, args);
  }

 private:
  std::vector<ComPtr<Handler>> handlers_;
};

class View;
View* g_view = nullptr;  // the newest view, which the tests drive

class View : public Object<StubView> {
 public:
  View() : Object({IID_ICoreWebView2}), settings_(Make<Settings>()) { g_view = this; }
  ~View() override {
    if (g_view == this) g_view = nullptr;
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    settings_->AddRef();
    *settings = settings_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = CoTaskCopy(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    Note("navigate " + Utf8(uri));
    std::wstring target = uri ? uri : L"";
    auto keep = ComPtr<View>::Share(this);
    Later([keep, target] { keep->StartNavigation(target, FALSE); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return starting_.Add(h, token);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* token) override {
    return completed_.Add(h, token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override {
    return failed_.Add(h, token);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    Note("script " + Utf8(script));
    if (handler) {
      auto done =
          ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::Share(handler);
      Later([done] { done->Invoke(S_OK, L"1"); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    Note("execute " + Utf8(script));
    if (handler) {
      auto done = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::Share(handler);
      std::string text = Utf8(script);
      auto answer = [done, text] {
        done->Invoke(S_OK, L"null");
        Note("result " + text);
      };
      if (g_busy) {
        g_held_results.push_back(answer);
      } else {
        Later(answer);
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    Note("reload");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return messages_.Add(h, token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return new_windows_.Add(h, token);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* token) override {
    return resources_.Add(h, token);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    Note("filter " + Utf8(uri) + " " + std::to_string(static_cast<int>(context)));
    return S_OK;
  }

  void StartNavigation(const std::wstring& uri, BOOL user) {
    auto args = Make<NavigationArgs>(uri, user);
    starting_.Fire(this, args.get());
    if (args->cancelled()) {
      Note("cancelled " + ToUtf8(uri));
      return;
    }
    Note("allowed " + ToUtf8(uri));
    source_ = uri;
    auto done = Make<CompletedArgs>();
    completed_.Fire(this, done.get());
  }
  void PostMessageFrom(const std::wstring& source, const std::wstring& text) {
    auto args = Make<MessageArgs>(source, text);
    messages_.Fire(this, args.get());
  }
  void AskNewWindow(const std::wstring& uri) {
    auto args = Make<NewWindowArgs>(uri);
    new_windows_.Fire(this, args.get());
    Note("new-window " + ToUtf8(uri) + " handled=" + (args->handled() ? "1" : "0"));
  }
  void RequestResource(const std::wstring& uri) {
    auto args = Make<ResourceArgs>(uri);
    resources_.Fire(this, args.get());
    Note("response " + (args->response() ? args->response()->Describe() : std::string("none")));
  }
  void FailProcess(int kind) {
    auto args = Make<FailedArgs>(kind);
    failed_.Fire(this, args.get());
  }

 private:
  ComPtr<Settings> settings_;
  std::wstring source_;
  HandlerList<ICoreWebView2NavigationStartingEventHandler> starting_;
  HandlerList<ICoreWebView2NavigationCompletedEventHandler> completed_;
  HandlerList<ICoreWebView2ProcessFailedEventHandler> failed_;
  HandlerList<ICoreWebView2WebMessageReceivedEventHandler> messages_;
  HandlerList<ICoreWebView2NewWindowRequestedEventHandler> new_windows_;
  HandlerList<ICoreWebView2WebResourceRequestedEventHandler> resources_;
};

class Controller;
Controller* g_controller = nullptr;  // the newest controller, which the tests drive

class Controller : public Object<StubController> {
 public:
  Controller()
      : Object({IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2}), view_(Make<View>()) {
    g_controller = this;
  }
  ~Controller() override {
    if (g_controller == this) g_controller = nullptr;
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* h, EventRegistrationToken* token) override {
    return keys_.Add(h, token);
  }
  void PressKey(int kind, UINT key, BOOL alt) {
    auto args = Make<KeyArgs>(kind, key, alt);
    keys_.Fire(static_cast<ICoreWebView2Controller*>(this), args.get());
    Note("key " + std::to_string(key) + " handled=" + (args->handled() ? "1" : "0"));
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    Note(visible ? "visible 1" : "visible 0");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    Note("bounds " + std::to_string(bounds.right - bounds.left) + " " +
         std::to_string(bounds.bottom - bounds.top));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    Note("focus " + std::to_string(static_cast<int>(reason)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    Note("moved");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    Note("close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    view_->AddRef();
    *view = view_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
    Note("background " + std::to_string(c.A) + " " + std::to_string(c.R) + " " +
         std::to_string(c.G) + " " + std::to_string(c.B));
    return S_OK;
  }

 private:
  ComPtr<View> view_;
  HandlerList<ICoreWebView2AcceleratorKeyPressedEventHandler> keys_;
};

class Environment : public Object<StubEnvironment> {
 public:
  Environment() : Object({IID_ICoreWebView2Environment}) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    Note(IsWindow(parent) ? "controller" : "controller without a window");
    auto done = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::Share(handler);
    if (Failing(L"controller")) {
      Later([done] { done->Invoke(E_ACCESSDENIED, nullptr); });
    } else if (Failing(L"controller-silent")) {
      g_never_answered.push_back(ComPtr<IUnknown>::Share(done.get()));
    } else {
      Later([done] { done->Invoke(S_OK, Make<Controller>().get()); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    std::string body;
    if (content) {
      char buffer[4096];
      ULONG got = 0;
      while (SUCCEEDED(content->Read(buffer, sizeof(buffer), &got)) && got > 0)
        body.append(buffer, got);
    }
    *response = new Response(status, reason ? reason : L"", headers ? headers : L"", body);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    *version = CoTaskCopy(L"120.0.2210.91");
    return S_OK;
  }
};

}  // namespace
}  // namespace base::window::testing

using base::window::ComPtr;
using namespace base::window::testing;

extern "C" {

__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int runtime_type, PCWSTR user_data, IUnknown*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  Note("environment type=" + std::to_string(runtime_type) + " data=" + Utf8(user_data));
  if (!handler) return E_POINTER;
  if (Failing(L"entry")) return E_ACCESSDENIED;
  auto done = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::Share(handler);
  if (Failing(L"environment")) {
    Later([done] { done->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr); });
  } else if (Failing(L"environment-silent")) {
    g_never_answered.push_back(ComPtr<IUnknown>::Share(done.get()));
  } else {
    Later([done] { done->Invoke(S_OK, Make<Environment>().get()); });
  }
  return S_OK;
}

__declspec(dllexport) int __cdecl StandInJournal(char* out, int size) {
  std::string text;
  {
    std::lock_guard lock(g_mu);
    for (const std::string& line : g_journal) text += line + "\n";
  }
  if (out && size > 0) {
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return static_cast<int>(text.size());
}

__declspec(dllexport) void __cdecl StandInPostMessage(const wchar_t* source, const wchar_t* text) {
  if (g_view) g_view->PostMessageFrom(source, text);
}

__declspec(dllexport) void __cdecl StandInNavigate(const wchar_t* uri, BOOL user) {
  if (g_view) g_view->StartNavigation(uri, user);
}

__declspec(dllexport) void __cdecl StandInNewWindow(const wchar_t* uri) {
  if (g_view) g_view->AskNewWindow(uri);
}

__declspec(dllexport) void __cdecl StandInRequest(const wchar_t* uri) {
  if (g_view) g_view->RequestResource(uri);
}

__declspec(dllexport) void __cdecl StandInProcessFailed(int kind) {
  if (g_view) g_view->FailProcess(kind);
}

__declspec(dllexport) void __cdecl StandInPressKey(int kind, UINT key, BOOL alt) {
  if (g_controller) g_controller->PressKey(kind, key, alt);
}

__declspec(dllexport) void __cdecl StandInBusy(BOOL busy) {
  g_busy = busy;
  if (busy) return;
  for (auto& answer : g_held_results) Later(std::move(answer));
  g_held_results.clear();
}

}  // extern "C"
