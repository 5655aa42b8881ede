#include "base/window/gtk/gtk_application.h"

#include <fmt/core.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/fs/atomic_write.h"
#include "base/fs/file_lock.h"
#include "base/fs/utf8_path.h"
#include "base/json/writer.h"
#include "base/window/bridge_protocol.h"
#include "base/window/gtk/dbus_notifications.h"
#include "base/window/gtk/sni_tray.h"
#include "base/window/gtk/software_gl.h"
#include "base/window/page_calls.h"
#include "base/window/page_events.h"
#include "base/window/page_router.h"
#include "base/window/ui_hand_over.h"
#include "base/window/window_hooks.h"

namespace base::window {
namespace {

constexpr char kBridgeWorld[] = "zendro-bridge";

// Long answers a page was asked to fetch and has not: a page that fetches
// each at once never has more than a few.
constexpr size_t kMaxWaitingAnswers = 16;

// An image from PNG bytes; null when there are none or they do not decode.
GdkPixbuf* PixbufFromPng(std::string_view png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

// The system's save dialog, run to its end.
std::optional<std::filesystem::path> AskSavePath(GtkWindow* parent,
                                                 const std::string& suggested_name) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("保存", parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  if (!suggested_name.empty())
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggested_name.c_str());
  std::optional<std::filesystem::path> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = base::fs::PathFromUtf8(name);
      g_free(name);
    }
  }
  g_object_unref(dialog);
  return chosen;
}

// Runs `work` on the interface thread's loop. Unlike g_main_context_invoke
// it never runs the work on the calling thread when no loop runs: that would
// put GTK calls on a second thread and keep the loop from taking its context.
void PostToLoop(std::function<void()> work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

class GtkWebWindow;

struct GtkApp::State : std::enable_shared_from_this<GtkApp::State>,
                       PageRouter<GtkApp::State, GtkWebWindow> {
  GtkOptions options;
  std::string origin;  // "<scheme>://app"
  GtkApplication* app = nullptr;
  WebKitWebContext* context = nullptr;
  std::shared_ptr<UiHandOver> hand_over;
  PageCalls calls{nullptr};
  bool own_activation_seen = false;
  std::optional<base::fs::FileLock> instance_lock;  // held until the process ends

  std::mutex hooks_mu;  // guards the hooks below
  std::function<void()> second_launch;
  std::function<void()> reopen;
  std::function<void()> shutdown;

  // Windows live on the interface thread only.
  std::vector<std::weak_ptr<GtkWebWindow>> windows;

  // The page's events: drained here at once on the interface thread, else
  // by the loop, the job keeping the state alive until it has run.
  PageEvents events{[this] {
                      if (OnUiThread()) {
                        events.Drain();
                      } else {
                        PostToLoop([keep = shared_from_this()] { keep->events.Drain(); });
                      }
                    },
                    [this](const std::string& script) { EvaluateInEveryWindow(script); }};

  std::unique_ptr<SniTray> tray;  // made on first use, after registration

  // Whether OpenGL is a software rasterizer (software_gl.h), found out with
  // the first window and kept; interface thread only. When it cannot be
  // told, WebKit's own choice stands.
  std::optional<bool> software_gl;
  bool SoftwareGl(GdkDisplay* display) {
    if (!software_gl) software_gl = UsesSoftwareGl(display).value_or(false);
    return *software_gl;
  }

  bool OnUiThread() const { return hand_over->OnUiThread(); }
  // Runs `work` on the interface thread and waits for it (UiHandOver).
  bool RunOnUi(const std::function<void()>& work) { return hand_over->RunOnUi(work); }
  void Post(std::function<void()> work) { PostToLoop(std::move(work)); }
  void EvaluateInEveryWindow(const std::string& script);
  // The page's requests for a file dialog and for saving a file (PageRouter).
  void OpenDialog(const std::shared_ptr<GtkWebWindow>& window, PageRequest request);
  void SaveFile(const std::shared_ptr<GtkWebWindow>& window, PageRequest request);
};

class GtkWebWindow : public Window, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  GtkWebWindow(std::shared_ptr<GtkApp::State> state, WindowOptions options)
      : state_(std::move(state)), options_(std::move(options)) {}
  ~GtkWebWindow() override;

  void Build();  // on the interface thread

  void Show() override {
    state_->RunOnUi([&] {
      if (window_) gtk_widget_show(window_);
    });
  }
  void Hide() override {
    state_->RunOnUi([&] {
      if (window_) gtk_widget_hide(window_);
    });
  }
  void Restore() override {
    state_->RunOnUi([&] {
      if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
    });
  }
  void Focus() override {
    state_->RunOnUi([&] {
      if (window_) gtk_window_present(GTK_WINDOW(window_));
    });
  }
  bool IsVisible() override {
    bool visible = false;
    state_->RunOnUi([&] { visible = window_ && gtk_widget_get_visible(window_) && !iconified_; });
    return visible;
  }
  bool IsFocused() override {
    bool focused = false;
    state_->RunOnUi([&] { focused = window_ && gtk_window_is_active(GTK_WINDOW(window_)); });
    return focused;
  }
  bool Exists() override {
    bool exists = false;
    state_->RunOnUi([&] { exists = window_ != nullptr; });
    return exists;
  }
  void OnClosing(std::function<bool()> hook) override { hooks_.SetClosing(std::move(hook)); }
  void OnEvent(std::function<void(WindowEvent)> hook) override { hooks_.Add(std::move(hook)); }

  WebKitWebView* view() const { return view_; }
  bool loaded() const { return loaded_; }
  void Evaluate(const std::string& script) {
    if (view_)
      webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // Answers call `call_id` with the value as an argument, not as script
  // text, or, for a long answer, asks the page to fetch it. `json` comes from
  // ResolveJson: valid UTF-8, as GVariant needs.
  void Resolve(int64_t call_id, std::string json) {
    if (!view_) return;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "id", g_variant_new_int64(call_id));
    const char* function = kResolveFunction;
    if (json.size() >= kLongAnswerBytes) {
      if (long_answers_.size() >= kMaxWaitingAnswers) long_answers_.erase(long_answers_.begin());
      long_answers_[call_id] = std::move(json);
      function = kFetchAnswerFunction;
    } else {
      g_variant_dict_insert_value(&args, "json", g_variant_new_string(json.c_str()));
    }
    webkit_web_view_call_async_javascript_function(view_, function, -1, g_variant_dict_end(&args),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // The long answer of call `call_id` the page was asked to fetch, handed
  // over once.
  std::optional<std::string> TakeLongAnswer(int64_t call_id) {
    auto it = long_answers_.find(call_id);
    if (it == long_answers_.end()) return std::nullopt;
    std::string answer = std::move(it->second);
    long_answers_.erase(it);
    return answer;
  }

 private:
  void Fire(WindowEvent event) { hooks_.Fire(event); }
  bool AskClose() { return hooks_.AskClose(); }
  bool OwnOrigin(const char* uri) const {
    if (!uri) return false;
    std::string_view u(uri);
    const std::string& o = state_->origin;
    return u.size() >= o.size() && u.substr(0, o.size()) == o &&
           (u.size() == o.size() || u[o.size()] == '/');
  }
  // The page's entry document, whatever its query or fragment: the only
  // document the view shows. Another path of our origin would be a "not
  // found" page or a file that is not the app, with no bridge to the host.
  bool IsEntry(const char* uri) const {
    if (!OwnOrigin(uri)) return false;
    std::string_view path = std::string_view(uri).substr(state_->origin.size());
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) path = "/";
    return path == (options_.start_path.empty() ? "/" : options_.start_path);
  }
  void OpenOutside(const char* uri) {
    if (uri && IsBrowserAddress(uri) && state_->options.open_browser)
      state_->options.open_browser(uri);
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void OnHide(GtkWidget*, gpointer self);
  static void OnShow(GtkWidget*, gpointer self);
  static gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void OnDestroy(GtkWidget*, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                 gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void OnWebProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);

  std::shared_ptr<GtkApp::State> state_;
  WindowOptions options_;
  GtkWidget* window_ = nullptr;  // interface thread only; null once destroyed
  WebKitWebView* view_ = nullptr;
  bool iconified_ = false;
  std::atomic<bool> loaded_{false};
  // Long answers until the page fetches them, by call id; dropped when the
  // view loads a page again. Interface thread only.
  std::map<int64_t, std::string> long_answers_;
  WindowHooks hooks_;
};

// ---------- State ----------

void GtkApp::State::EvaluateInEveryWindow(const std::string& script) {
  for (auto& weak : windows) {
    if (auto w = weak.lock()) w->Evaluate(script);
  }
}

void GtkApp::State::OpenDialog(const std::shared_ptr<GtkWebWindow>& window, PageRequest request) {
  GtkWindow* parent = nullptr;
  if (window->view()) parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(window->view())));
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title.c_str(), parent,
      request.directories ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), request.multiple);
  for (const FileFilter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  }
  struct Pending {
    std::shared_ptr<State> state;
    std::weak_ptr<GtkWebWindow> window;
    int64_t call_id;
  };
  auto* pending = new Pending{shared_from_this(), window, request.call_id};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        std::vector<std::string> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
          for (GSList* it = files; it; it = it->next) {
            paths.emplace_back(static_cast<char*>(it->data));
            g_free(it->data);
          }
          g_slist_free(files);
        }
        if (auto w = p->window.lock()) w->Resolve(p->call_id, ResolveJson(PathsJson(paths)));
        g_object_unref(d);
      }),
      pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
      GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkApp::State::SaveFile(const std::shared_ptr<GtkWebWindow>& window, PageRequest request) {
  std::weak_ptr<GtkWebWindow> weak = window;
  std::optional<std::filesystem::path> path;
  if (options.choose_save_path) {
    path = options.choose_save_path(request.suggested_name);
  } else {
    GtkWindow* parent = nullptr;
    if (window->view()) parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(window->view())));
    path = AskSavePath(parent, request.suggested_name);
  }
  if (!path.has_value()) {
    Resolve(weak, request.call_id, "null");
    return;
  }
  // A file the user keeps: readable like any document they save.
  if (Status written = fs::WriteFileAtomic(*path, request.content, 0644); !written) {
    Reply(weak, RejectScript(request.call_id, written.error().message()));
    return;
  }
  Resolve(weak, request.call_id, json::Quote(path->string()));
}

// ---------- GtkWebWindow ----------

GtkWebWindow::~GtkWebWindow() {
  // Destroyed on whichever thread dropped the last reference: the widgets go
  // on the interface thread.
  GtkWidget* w = window_;
  if (!w) return;
  g_signal_handlers_disconnect_by_data(w, this);
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  }
  auto destroy = [w] {
    gtk_widget_destroy(w);
    g_object_unref(w);
  };
  if (state_->OnUiThread()) {
    destroy();
  } else {
    PostToLoop(destroy);
  }
}

void GtkWebWindow::Build() {
  window_ = gtk_application_window_new(state_->app);
  g_object_ref(window_);
  gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), options_.width, options_.height);
  if (GdkPixbuf* icon = PixbufFromPng(state_->options.icon_png)) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }

  // The handler lives in a script world of its own, where only the relay
  // runs, and the relay only in the top frame: a frame or window the page
  // makes (about:blank, srcdoc, data:, blob:) has no way to the host.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::zendro", G_CALLBACK(OnMessage), this);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kMessageHandlerName,
                                                                       kBridgeWorld);
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      kBridgeRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, relay);
  webkit_user_script_unref(relay);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state_->context,
                                       "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // One page that never navigates away: nothing to keep for going back.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.console_to_stdout);
  if (state_->SoftwareGl(gtk_widget_get_display(window_))) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GdkRGBA bg{options_.background.r / 255.0, options_.background.g / 255.0,
             options_.background.b / 255.0, options_.background.a / 255.0};
  webkit_web_view_set_background_color(view_, &bg);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnWebProcessGone), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "hide", G_CALLBACK(OnHide), this);
  g_signal_connect(window_, "show", G_CALLBACK(OnShow), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(OnFocusIn), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnState), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);

  std::string start = state_->origin + (options_.start_path.empty() ? "/" : options_.start_path);
  webkit_web_view_load_uri(view_, start.c_str());
  // Its content is ready to show; the window itself waits for Show when it
  // starts hidden.
  gtk_widget_show_all(GTK_WIDGET(view_));
  if (!options_.start_hidden) gtk_widget_show(window_);
}

gboolean GtkWebWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  return static_cast<GtkWebWindow*>(self)->AskClose() ? TRUE : FALSE;
}
void GtkWebWindow::OnHide(GtkWidget*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->Fire(WindowEvent::kHide);
}
void GtkWebWindow::OnShow(GtkWidget*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->Fire(WindowEvent::kShow);
}
gboolean GtkWebWindow::OnFocusIn(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->Fire(WindowEvent::kFocus);
  return FALSE;
}
gboolean GtkWebWindow::OnState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    w->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    w->Fire(w->iconified_ ? WindowEvent::kMinimise : WindowEvent::kUnminimise);
  }
  return FALSE;
}
void GtkWebWindow::OnDestroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  GtkWidget* widget = w->window_;
  w->window_ = nullptr;
  w->view_ = nullptr;
  if (widget) g_object_unref(widget);
}

gboolean GtkWebWindow::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Responses come only from our own origin; downloads are not taken.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No window is ever made: "create" hands http(s) addresses to the browser.
    w->OpenOutside(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (w->IsEntry(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action))
    w->OpenOutside(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* GtkWebWindow::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // window.open without a policy decision first: open http(s) outside, make
  // no window.
  static_cast<GtkWebWindow*>(self)->OpenOutside(
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

void GtkWebWindow::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    w->loaded_ = false;
    w->long_answers_.clear();  // the page that would fetch them is gone
  }
  if (event == WEBKIT_LOAD_FINISHED) w->loaded_ = true;
}

void GtkWebWindow::OnWebProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                    gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  fmt::print(stderr, "web view: page process ended ({}); reloading\n", static_cast<int>(reason));
  std::string start =
      w->state_->origin + (w->options_.start_path.empty() ? "/" : w->options_.start_path);
  webkit_web_view_load_uri(view, start.c_str());
}

void GtkWebWindow::OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                             gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  // Only the page of our own origin speaks to the host.
  if (!w->view_ || !w->OwnOrigin(webkit_web_view_get_uri(w->view_))) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  w->state_->HandleMessage(w->shared_from_this(), message);
}

// ---------- GtkApp ----------

namespace {

// Every answer of the scheme, errors included, carries the same headers:
// a document shown from an error answer is under the page's policy too.
// `body` must outlive the answer unless `copy` is set.
void Respond(WebKitURISchemeRequest* request, const GtkApp::State& state, int status,
             const char* reason, std::string_view body, const std::string& mime,
             bool copy = false) {
  GInputStream* stream = nullptr;
  if (copy) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  } else {
    stream =
        g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  }
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              state.options.content_security_policy.c_str());
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void ServeScheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<GtkApp::State*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view u = uri ? uri : "";
  std::string prefix = state->origin + "/";
  std::optional<Asset> asset;
  static constexpr std::string_view kNotFound = "not found";
  if (u.substr(0, prefix.size()) == prefix || u == state->origin) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (std::optional<int64_t> call_id = AnswerCallId(path ? path : "")) {
      // Only the view that was asked to fetch it gets a long answer.
      WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
      std::optional<std::string> answer;
      for (const auto& weak : state->windows) {
        if (auto w = weak.lock(); w && w->view() == view) answer = w->TakeLongAnswer(*call_id);
      }
      if (!answer) {
        Respond(request, *state, 404, "Not Found", kNotFound, "text/plain; charset=utf-8");
        return;
      }
      Respond(request, *state, 200, "OK", *answer, "application/json", /*copy=*/true);
      return;
    }
    if (state->options.assets) asset = state->options.assets(path ? path : "/");
  }
  if (!asset) {
    Respond(request, *state, 404, "Not Found", kNotFound, "text/plain; charset=utf-8");
    return;
  }
  Respond(request, *state, 200, "OK", asset->data, std::string(asset->mime));
}

void DefaultOpenBrowser(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    fmt::print(stderr, "open in browser: {}\n", error ? error->message : "failed");
    if (error) g_error_free(error);
  }
}

}  // namespace

GtkApp::GtkApp(std::shared_ptr<State> state) : state_(std::move(state)) {}

GtkApp::~GtkApp() {
  state_->events.Close();
  state_->windows.clear();
  state_->tray.reset();
  if (state_->app) g_object_unref(state_->app);
  // The web context stays: WebKit keeps its own references for pages being torn down.
}

base::Result<std::unique_ptr<GtkApp>> GtkApp::Create(GtkOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) return base::Fail("cannot open the display");
  auto state = std::make_shared<State>();
  state->hand_over = UiHandOver::Create(PostToLoop);
  if (!options.open_browser) options.open_browser = DefaultOpenBrowser;
  state->calls = PageCalls(options.calls);
  state->options = std::move(options);
  state->origin = state->options.scheme + "://app";

  WebKitWebsiteDataManager* data = nullptr;
  if (!state->options.storage_dir.empty()) {
    std::string base_dir = (state->options.storage_dir / "data").string();
    std::string cache_dir = (state->options.storage_dir / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base_dir.c_str(),
                                           "base-cache-directory", cache_dir.c_str(), nullptr);
  }
  state->context =
      data ? webkit_web_context_new_with_website_data_manager(data) : webkit_web_context_new();
  if (data) g_object_unref(data);
  // The page's files come from memory: caching them again costs memory and
  // saves nothing.
  webkit_web_context_set_cache_model(state->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(state->context, state->options.scheme.c_str(), ServeScheme,
                                         state.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(state->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, state->options.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              state->options.scheme.c_str());

  state->app =
      gtk_application_new(state->options.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_set_application_name(state->options.name.c_str());
  g_signal_connect(state->app, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* s = static_cast<State*>(data);
                     // The first activation is this process's own start.
                     if (!s->own_activation_seen) {
                       s->own_activation_seen = true;
                       return;
                     }
                     std::function<void()> hook;
                     {
                       std::lock_guard lock(s->hooks_mu);
                       hook = s->second_launch;
                     }
                     if (hook) hook();
                   }),
                   state.get());
  g_signal_connect(state->app, "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* s = static_cast<State*>(data);
                     s->events.Close();
                     // The loop has ended: nothing handed to it runs any more.
                     s->hand_over->LoopEnded();
                     std::function<void()> hook;
                     {
                       std::lock_guard lock(s->hooks_mu);
                       hook = s->shutdown;
                     }
                     if (hook) hook();
                   }),
                   state.get());
  return std::unique_ptr<GtkApp>(new GtkApp(std::move(state)));
}

base::Result<bool> GtkApp::Register() {
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(state_->app), nullptr, &error)) {
    std::string message = error ? error->message : "unknown";
    if (error) g_error_free(error);
    return base::Fail("register application: " + message);
  }
  if (g_application_get_is_remote(G_APPLICATION(state_->app))) {
    // Running a remote instance activates the first process, waits until the
    // call has gone out and unregisters from the bus before it returns.
    g_application_run(G_APPLICATION(state_->app), 0, nullptr);
    return true;
  }
  // With no session bus every process is its own primary instance: the lock
  // in the data folder keeps a second one off the stores.
  if (state_->options.instance_lock.empty()) return false;
  ASSIGN_OR_RETURN(std::optional<base::fs::FileLock> lock,
                   base::fs::FileLock::TryAcquire(state_->options.instance_lock),
                   "single-instance lock");
  if (lock.has_value()) {
    state_->instance_lock.emplace(std::move(*lock));
    return false;
  }
  fmt::print(stderr,
             "{} is already running with this data folder (the lock {} is held); "
             "this copy ends\n",
             state_->options.name, state_->options.instance_lock.string());
  return true;
}

base::Status GtkApp::Run() {
  state_->hand_over->LoopStarts();
  g_application_hold(G_APPLICATION(state_->app));
  int status = g_application_run(G_APPLICATION(state_->app), 0, nullptr);
  state_->hand_over->LoopEnded();
  if (status != 0) return base::Fail(fmt::format("event loop ended with status {}", status));
  return base::Ok();
}

void GtkApp::OnShutdown(std::function<void()> hook) {
  std::lock_guard lock(state_->hooks_mu);
  state_->shutdown = std::move(hook);
}

bool GtkApp::WaitForCalls(std::chrono::milliseconds limit) { return state_->calls.Wait(limit); }

base::Result<std::string> GtkApp::EvaluateForTest(Window& window, const std::string& script) {
  auto* w = dynamic_cast<GtkWebWindow*>(&window);
  if (!w) return base::Fail("not a window of this application");
  struct Job {
    bool done = false;  // guarded by the hand-over's lock, as is the result
    base::Result<std::string> result = base::Fail("not run");
  };
  struct Pending {
    std::shared_ptr<State> state;
    std::shared_ptr<Job> job;
  };
  std::shared_ptr<State> state = state_;
  auto job = std::make_shared<Job>();
  const bool ran = state->RunOnUi([&] {
    if (!w->view()) {
      state->hand_over->Complete([&] {
        job->result = base::Fail("window is gone");
        job->done = true;
      });
      return;
    }
    webkit_web_view_evaluate_javascript(
        w->view(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Pending> p(static_cast<Pending*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
          base::Result<std::string> result = base::Fail("script failed");
          if (!value) {
            if (error) result = base::Fail(error->message);
          } else {
            char* json = jsc_value_to_json(value, 0);
            result = std::string(json ? json : "null");
            g_free(json);
            g_object_unref(value);
          }
          if (error) g_error_free(error);
          p->state->hand_over->Complete([&] {
            p->job->result = std::move(result);
            p->job->done = true;
          });
        },
        new Pending{state, job});
  });
  if (!ran) return base::Fail("the event loop has ended");
  if (!state->hand_over->WaitUntil([&] { return job->done; }))
    return base::Fail("the event loop ended before the script's result arrived");
  return job->result;
}

bool GtkApp::PageLoaded(Window& window) {
  auto* w = dynamic_cast<GtkWebWindow*>(&window);
  return w && w->loaded();
}

std::shared_ptr<Window> GtkApp::NewWindow(const WindowOptions& options) {
  std::shared_ptr<GtkWebWindow> window;
  state_->RunOnUi([&] {
    window = std::make_shared<GtkWebWindow>(state_, options);
    window->Build();
    std::erase_if(state_->windows, [](auto& w) { return w.expired(); });
    state_->windows.push_back(window);
  });
  return window;
}

Tray& GtkApp::GetTray() {
  state_->RunOnUi([&] {
    if (!state_->tray) {
      GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(state_->app));
      std::weak_ptr<State> weak = state_;
      state_->tray = std::make_unique<SniTray>(bus, state_->options.name,
                                               [weak](const std::function<void()>& work) {
                                                 if (auto s = weak.lock()) s->RunOnUi(work);
                                               });
    }
  });
  return *state_->tray;
}
std::unique_ptr<Notifications> GtkApp::NewNotifications() {
  return std::make_unique<DbusNotifications>(
      g_application_get_dbus_connection(G_APPLICATION(state_->app)), state_->options.name);
}

EventEmitter& GtkApp::Events() { return state_->events; }

void GtkApp::RunOnUiThreadAndWait(const std::function<void()>& work) { state_->RunOnUi(work); }

void GtkApp::Quit() {
  state_->RunOnUi([&] { g_application_quit(G_APPLICATION(state_->app)); });
}

void GtkApp::OnSecondLaunch(std::function<void()> hook) {
  std::lock_guard lock(state_->hooks_mu);
  state_->second_launch = std::move(hook);
}

void GtkApp::OnReopen(std::function<void()> hook) {
  std::lock_guard lock(state_->hooks_mu);
  state_->reopen = std::move(hook);
}

}  // namespace base::window
