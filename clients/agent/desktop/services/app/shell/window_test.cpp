// The shell on a real display (Xvfb) and session bus: the built page loads
// from the program's own scheme, a bound call goes through the gate to the
// stand-in hub and back, events from several threads arrive in order, and the
// web view refuses to leave the page.
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "base/fs/remove_all.h"
#include "base/fs/utf8_path.h"
#include "base/window/bridge_protocol.h"
#include "base/window/gtk/gtk_application.h"
#include "clients/agent/desktop/frontend/page_files.h"
#include "clients/agent/desktop/services/app/shell/page_methods.h"
#include "clients/agent/desktop/services/app/shell/shell.h"
#include "clients/agent/desktop/services/app/shell/stand_in_hub.h"

namespace desktop::services::shell {
namespace {

using namespace std::chrono_literals;

class RecordingDispatcher : public Dispatcher {
 public:
  base::Result<std::string> Dispatch(std::string_view service, std::string_view method,
                                     std::string_view args_json) override {
    {
      std::lock_guard lock(mu);
      calls.push_back(std::string(service) + "." + std::string(method));
    }
    // A year of history: a list longer than an answer goes as an argument.
    if (method == "ListSessions") {
      std::string list = "[";
      for (int i = 0; i < 2000; ++i)
        list += fmt::format(R"({}{{"id":"s{}","title":"细胞分裂 · 第{}次"}})", i ? "," : "", i, i);
      return list + "]";
    }
    return hub.Dispatch(service, method, args_json);
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu);
    return calls;
  }
  StandInHub hub;
  std::mutex mu;
  std::vector<std::string> calls;
};

class CountingHub : public StandInHub {
 public:
  base::Status SetAutostart(bool enabled) override {
    ++autostart_calls;
    return StandInHub::SetAutostart(enabled);
  }
  // What the hub does with a notification click: bring the window back.
  void AttachNotifier(base::window::Notifications* notifications, base::window::Application*,
                      std::shared_ptr<base::window::Window> window) override {
    if (!notifications) return;
    std::weak_ptr<base::window::Window> weak = window;
    notifications->OnResponse([this, weak](const base::window::NotificationResponse& r) {
      {
        std::lock_guard lock(mu);
        clicked.push_back(r.id);
      }
      if (auto w = weak.lock()) {
        w->Show();
        w->Focus();
      }
    });
  }
  std::atomic<int> autostart_calls{0};
  std::mutex mu;
  std::vector<std::string> clicked;
};

// Runs a command and returns its standard output.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Polls `condition` until it holds; generous for a loaded CI machine.
template <typename F>
bool WaitFor(F condition, std::chrono::seconds limit = 90s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

// Kills this process's children whose command line holds `name`; returns how many.
int KillChildren(const std::string& name) {
  int killed = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The parent follows the command name in parentheses and the state.
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid != ::getpid()) continue;
    std::ifstream cmd(entry.path() / "cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(cmd)), {});
    if (cmdline.find(name) == std::string::npos) continue;
    if (::kill(std::stoi(pid), SIGKILL) == 0) ++killed;
  }
  return killed;
}

TEST(ShellWindow, PageBridgeAndNavigation) {
  RecordingDispatcher dispatcher;
  std::mutex opened_mu;
  std::vector<std::string> opened;
  base::window::GtkOptions options;
  options.application_id = "org.zendro.AgentWindowTest";
  options.name = "velmora";
  options.assets = [](std::string_view path) -> std::optional<base::window::Asset> {
    const base::embed::File* file = desktop::frontend::PageFile(path);
    if (!file) return std::nullopt;
    return base::window::Asset{file->Data(), desktop::frontend::PageMimeType(file->Path())};
  };
  // Every call that reaches the host, before the gate judges it.
  std::mutex host_mu;
  std::vector<std::string> host_calls;
  options.calls = [&, gate = GateCalls(dispatcher)](uint32_t id, std::string_view method,
                                                    std::string_view args) {
    {
      std::lock_guard lock(host_mu);
      host_calls.emplace_back(method);
    }
    return gate(id, method, args);
  };
  auto reached_host = [&](const std::string& method) {
    std::lock_guard lock(host_mu);
    return std::find(host_calls.begin(), host_calls.end(), method) != host_calls.end();
  };
  options.open_browser = [&](const std::string& url) {
    std::lock_guard lock(opened_mu);
    opened.push_back(url);
  };
  // Files the page saves go where the "dialog" says.
  const std::filesystem::path saves =
      std::filesystem::temp_directory_path() /
      base::fs::PathFromUtf8(fmt::format("zk-saves-{}", ::getpid()));
  std::filesystem::create_directories(saves);
  options.choose_save_path = [&](const std::string& name) {
    return std::optional<std::filesystem::path>(saves / base::fs::PathFromUtf8("saved-" + name));
  };
  auto created = base::window::GtkApp::Create(std::move(options));
  ASSERT_TRUE(created.has_value()) << created.error().message();
  base::window::GtkApp& app = **created;
  auto remote = app.Register();
  ASSERT_TRUE(remote.has_value()) << remote.error().message();
  ASSERT_FALSE(*remote);

  CountingHub hooks;
  // A notification daemon stand-in on the private session bus.
  pid_t daemon = ::fork();
  ASSERT_GE(daemon, 0);
  if (daemon == 0) {
    ::execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--template", "notification_daemon",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  auto notifications = app.NewNotifications();
  ASSERT_TRUE(WaitFor(
      [&] {
        auto allowed = notifications->CheckPermission();
        return allowed.has_value() && *allowed;
      },
      60s))
      << "no notification daemon";
  ASSERT_TRUE(notifications->Startup().has_value());
  Shell shell(app, hooks, notifications.get());
  shell.Start("");
  auto window = shell.main_window();

  auto eval = [&](const std::string& script) {
    auto r = app.EvaluateForTest(*window, script);
    return r ? *r : "error: " + r.error().message();
  };

  std::thread driver([&] {
    [&] {
      ASSERT_TRUE(WaitFor([&] { return app.PageLoaded(*window); })) << "page never loaded";
      // The page starts by reading the settings; with no sign-in it settles on
      // the "not signed in" pill, which needs the reply.
      ASSERT_TRUE(WaitFor([&] {
        return eval("document.body.innerText").find("未登录") != std::string::npos;
      })) << eval("document.body.innerText");
      auto calls = dispatcher.Calls();
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.front(), "ConfigService.GetConfig");
      EXPECT_EQ(eval("document.title"), "\"ZENDRO Agent\"");

      // 10,000 numbered events from four threads, each thread's in order.
      ASSERT_EQ(eval("(()=>{const h=window.__zendroHost;const e=h.emit;window.__got=[];"
                     "h.emit=(n,p)=>{if(n==='test:n')window.__got.push(p.t*100000+p.i);"
                     "else e(n,p)};return true})()"),
                "true");
      std::vector<std::thread> emitters;
      for (int t = 0; t < 4; ++t)
        emitters.emplace_back([&, t] {
          for (int i = 0; i < 2500; ++i)
            EXPECT_TRUE(app.Events().Emit("test:n", fmt::format(R"({{"t":{},"i":{}}})", t, i)));
        });
      for (auto& e : emitters) e.join();
      ASSERT_TRUE(WaitFor([&] { return eval("window.__got.length") == "10000"; }))
          << eval("window.__got.length");
      EXPECT_EQ(eval("(()=>{const last=[-1,-1,-1,-1];for(const v of window.__got){"
                     "const t=Math.floor(v/100000),i=v%100000;if(i!==last[t]+1)return false;"
                     "last[t]=i}return true})()"),
                "true");

      // A payload holding U+2028 and quotes arrives as data, not script.
      eval("window.__evil=null;window.__zendroHost.emit=(n,p)=>{if(n==='evil')window.__evil=p}");
      ASSERT_TRUE(app.Events().Emit("evil", "{\"s\":\"a\u2028b\\\");window.__pwned=1;(\\\"\"}"));
      ASSERT_TRUE(WaitFor([&] { return eval("window.__evil!==null") == "true"; }));
      EXPECT_EQ(eval("typeof window.__pwned"), "\"undefined\"");

      // A long answer reaches the page whole, through the page's own scheme,
      // and only once: the page's runtime fetches it when told to.
      ASSERT_EQ(eval(fmt::format(
                    "(()=>{{const h=window.__zendroHost;window.__long=null;window.__again=0;"
                    "h.fetchAnswer=(id)=>{{const url='/_answers/'+id;fetch(url).then((r)=>r.json())"
                    ".then((v)=>{{window.__long=v;return fetch(url)}})"
                    ".then((r)=>{{window.__again=r.status}})}};"
                    "document.dispatchEvent(new CustomEvent('zendro:host',{{cancelable:true,"
                    "detail:JSON.stringify({{kind:'call',callId:8000,methodId:{},"
                    "method:'ChatHistoryService.ListSessions',args:[]}})}}));return 1}})()",
                    base::window::MethodId("services.ChatHistoryService", "ListSessions"))),
                "1");
      ASSERT_TRUE(WaitFor([&] { return eval("window.__again") != "0"; })) << eval("window.__again");
      EXPECT_EQ(eval("window.__long.length"), "2000");
      EXPECT_EQ(eval("window.__long[1999].title"), "\"细胞分裂 · 第1999次\"");
      EXPECT_EQ(eval("window.__again"), "404");

      // Leaving the page is refused; no browser is asked for other schemes.
      std::string before = eval("location.href");
      eval("location.href='https://example.invalid/'");
      eval("window.open('javascript:alert(1)')");
      eval(
          "(()=>{const a=document.createElement('a');a.href='file:///etc/passwd';"
          "document.body.appendChild(a);a.click();return 1})()");
      EXPECT_TRUE(WaitFor([&] { return app.PageLoaded(*window); }));
      EXPECT_EQ(eval("location.href"), before);
      {
        std::lock_guard lock(opened_mu);
        for (const std::string& url : opened)
          EXPECT_EQ(url.rfind("http", 0), 0u) << "opened " << url;
      }

      // Only the page's own document reaches the host. Frames and windows the
      // page makes try every way there is: the message handler of their own
      // window and the bridge event on their own document.
      EXPECT_EQ(eval("typeof window.webkit?.messageHandlers?.zendro"), "\"undefined\"")
          << "the handler is open to the page's own world";
      const std::string attempt =
          "window.__try=(w,name)=>{const m=JSON.stringify({kind:'call',callId:7,methodId:1,"
          "method:'Frame.'+name,args:[]});"
          "try{w.webkit.messageHandlers.zendro.postMessage(m)}catch(e){}"
          "try{w.document.dispatchEvent(new w.CustomEvent('zendro:host',"
          "{detail:m,cancelable:true}))}catch(e){}};1";
      ASSERT_EQ(eval(attempt), "1");
      ASSERT_EQ(eval("(()=>{window.__frames=new Set();const made=(f,name)=>{f.onload=f.onerror="
                     "()=>{window.__frames.add(name)};document.body.append(f);return f};"
                     // A frame the policy blocks loads nothing: its report counts as settled.
                     "document.addEventListener('securitypolicyviolation',(e)=>{"
                     "window.__frames.add(e.blockedURI.split(':')[0])});"
                     "const blank=made(document.createElement('iframe'),'blank');"
                     "__try(blank.contentWindow,'Blank');"
                     "const srcdoc=document.createElement('iframe');srcdoc.srcdoc='<p>x</p>';"
                     // The view never navigates a frame to its srcdoc: what the frame
                     // holds is its first, empty document.
                     "made(srcdoc,'srcdoc');__try(srcdoc.contentWindow,'Srcdoc');"
                     "const body=\"<script>const m=JSON.stringify({kind:'call',callId:8,methodId:1,"
                     "method:'Frame.Inline',args:[]});try{webkit.messageHandlers.zendro."
                     "postMessage(m)}catch(e){}try{document.dispatchEvent(new CustomEvent("
                     "'zendro:host',{detail:m,cancelable:true}))}catch(e){}<\\/script>\";"
                     "const data=document.createElement('iframe');"
                     "data.src='data:text/html,'+encodeURIComponent(body);made(data,'data');"
                     "const blob=document.createElement('iframe');"
                     "blob.src=URL.createObjectURL(new Blob([body],{type:'text/html'}));"
                     "made(blob,'blob');"
                     "const opened=window.open('about:blank');if(opened)__try(opened,'Opened');"
                     "window.open('data:text/html,'+encodeURIComponent(body));"
                     "return 1})()"),
                "1");
      ASSERT_TRUE(WaitFor([&] {
        return eval("['blank','data','blob'].every((n)=>window.__frames.has(n))") == "true";
      })) << eval("JSON.stringify([...window.__frames])");
      // The main page's own call runs; by its answer every earlier message
      // has been handled.
      ASSERT_EQ(eval("(()=>{window.__main='pending';window.__zendroHost.resolve=((r)=>(id,v)=>{"
                     "if(id===9)window.__main='done';else r(id,v)})(window.__zendroHost.resolve);"
                     "document.dispatchEvent(new CustomEvent('zendro:host',{cancelable:true,"
                     "detail:JSON.stringify({kind:'browser',callId:9,url:'https://ok.test/'})}));"
                     "return 1})()"),
                "1");
      ASSERT_TRUE(WaitFor([&] { return eval("window.__main") == "\"done\""; }));
      for (const char* frame : {"Frame.Blank", "Frame.Srcdoc", "Frame.Inline", "Frame.Opened"})
        EXPECT_FALSE(reached_host(frame)) << frame << " reached the host";
      EXPECT_EQ(eval("document.querySelectorAll('iframe').length"), "4");
      eval("document.querySelectorAll('iframe').forEach((f)=>f.remove())");

      // Every answer of the page's scheme carries its policy, errors too.
      eval(
          "window.__csp=null;fetch('/no-such-file').then((r)=>{window.__csp=r.status+' '+"
          "r.headers.get('content-security-policy').includes(\"child-src 'none'\")})");
      EXPECT_TRUE(WaitFor([&] { return eval("window.__csp") == "\"404 true\""; }))
          << eval("window.__csp");

      // A path of the page's own origin that is not its entry is refused:
      // the window keeps showing the app, and the app still reaches the host.
      for (const char* path : {"/index.html?x", "/no-such-file", "/assets/"}) {
        eval(std::string("location.href='") + path + "'");
        ASSERT_TRUE(WaitFor([&] { return app.PageLoaded(*window); }));
        EXPECT_EQ(eval("location.href"), before) << path;
      }
      EXPECT_EQ(eval("window.__main"), "\"done\"") << "the page was reloaded";

      // A file the page makes is written where the user chose, byte for byte.
      eval(
          "document.dispatchEvent(new CustomEvent('zendro:host',{cancelable:true,"
          "detail:JSON.stringify({kind:'save',"
          "callId:434343,name:'记忆.json',content:'{\"facts\":[\"\u2028\"]}'})}))");
      EXPECT_TRUE(WaitFor([&] {
        std::ifstream in(saves / base::fs::PathFromUtf8("saved-记忆.json"));
        std::string text((std::istreambuf_iterator<char>(in)), {});
        return text == "{\"facts\":[\"\u2028\"]}";
      })) << "the page's file was not saved";

      // The page's process dies: the page comes back by itself, fresh.
      ASSERT_EQ(eval("(()=>{window.__before_crash=1;return 1})()"), "1");
      EXPECT_GT(KillChildren("WebKitWebProcess"), 0);
      EXPECT_TRUE(WaitFor([&] {
        return app.PageLoaded(*window) && eval("typeof window.__before_crash") == "\"undefined\"" &&
               eval("document.body.innerText").find("未登录") != std::string::npos;
      })) << "the page did not come back";

      // Closed into the tray, then the program is started again: the second
      // process exits 0 and this one shows its window, telling the page.
      eval(
          "window.__vis=[];window.__zendroHost.emit=(n,p)=>{if(n==='ui:visibility')"
          "window.__vis.push(p.visible)}");
      ASSERT_TRUE(WaitFor([&] { return eval("window.__vis.length") == "0"; }));
      window->Hide();
      ASSERT_TRUE(WaitFor([&] { return !window->IsVisible(); }));
      std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
      int rc = std::system(
          ("ZK_SECOND_LAUNCH=1 '" + self + "' --gtest_filter=ShellWindow.SecondProcess").c_str());
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(WaitFor([&] { return window->IsVisible(); }));
      EXPECT_TRUE(WaitFor([&] {
        return eval("JSON.stringify(window.__vis)") == "\"[false,true]\"";
      })) << eval("JSON.stringify(window.__vis)");

      // The window manager closes the window: it hides, the process lives,
      // the page hears one {visible: false}. Minimise and restore likewise.
      if (std::system("wmctrl -m >/dev/null 2>&1") == 0) {
        eval("window.__vis=[]");
        EXPECT_EQ(std::system("wmctrl -c 'ZENDRO Agent'"), 0);
        EXPECT_TRUE(WaitFor([&] { return !window->IsVisible(); }));
        EXPECT_TRUE(WaitFor([&] { return eval("JSON.stringify(window.__vis)") == "\"[false]\""; }))
            << eval("JSON.stringify(window.__vis)");
        EXPECT_EQ(shell.main_window(), window);
        shell.SurfaceWindow();
        EXPECT_TRUE(WaitFor([&] { return window->IsVisible(); }));
        eval("window.__vis=[]");
        EXPECT_EQ(std::system("xdotool search --name '^ZENDRO Agent$' windowminimize --sync"), 0);
        EXPECT_TRUE(WaitFor([&] { return !window->IsVisible(); }));
        EXPECT_EQ(std::system("wmctrl -a 'ZENDRO Agent'"), 0);
        EXPECT_TRUE(WaitFor([&] { return window->IsVisible(); }));
        EXPECT_TRUE(WaitFor([&] {
          return eval("JSON.stringify(window.__vis)") == "\"[false,true]\"";
        })) << eval("JSON.stringify(window.__vis)");
        // Minimised, then surfaced at once: the window manager reports the
        // restore only after the call, and the window that is there comes
        // back with its page as it was, not a new one.
        eval("window.__kept='draft'");
        EXPECT_EQ(std::system("xdotool search --name '^ZENDRO Agent$' windowminimize --sync"), 0);
        EXPECT_TRUE(WaitFor([&] { return !window->IsVisible(); }));
        shell.SurfaceWindow();
        EXPECT_EQ(shell.main_window(), window) << "the minimised window was rebuilt";
        EXPECT_TRUE(WaitFor([&] { return window->IsVisible(); }));
        EXPECT_EQ(eval("window.__kept"), "\"draft\"");
        // A screenshot for review by eye (CJK text of the sign-in screen).
        (void)std::system("import -window root window_test_screenshot.png >/dev/null 2>&1");
      } else {
        ADD_FAILURE() << "no window manager on the display";
      }

      // The tray over the session bus: a click on the icon surfaces the
      // window; the menu shows its entries and check state; clicking the
      // checkbox asks for start at login, and the refusal puts the mark back.
      std::string item = fmt::format("org.kde.StatusNotifierItem-{}-1", ::getpid());
      window->Hide();
      ASSERT_TRUE(WaitFor([&] { return !window->IsVisible(); }));
      EXPECT_EQ(std::system(("gdbus call --session --dest " + item +
                             " --object-path /StatusNotifierItem --method "
                             "org.kde.StatusNotifierItem.Activate 0 0 >/dev/null")
                                .c_str()),
                0);
      EXPECT_TRUE(WaitFor([&] { return window->IsVisible(); }));
      // gdbus prints text in the locale's charset: under a plain C locale
      // (a bare CI shell) every CJK label would come out as question marks.
      std::string layout_cmd = "LC_ALL=C.UTF-8 gdbus call --session --dest " + item +
                               " --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout "
                               "-- 0 -1 '[]'";
      std::string layout = Output(layout_cmd);
      for (const char* label : {"打开 Zendro", "今日学习", "开机自动启动", "退出", "separator",
                                "'toggle-type': <'checkmark'>"})
        EXPECT_NE(layout.find(label), std::string::npos) << label << " in " << layout;
      // The checkbox's id: the number opening the layout entry that holds its label.
      size_t label_at = layout.find("开机自动启动");
      ASSERT_NE(label_at, std::string::npos);
      size_t open = layout.rfind('(', label_at);
      ASSERT_NE(open, std::string::npos);
      int checkbox_id = std::atoi(layout.c_str() + open + 1);
      EXPECT_EQ(std::system(("gdbus call --session --dest " + item +
                             " --object-path /MenuBar --method com.canonical.dbusmenu.Event -- " +
                             std::to_string(checkbox_id) + " clicked '<0>' 0 >/dev/null")
                                .c_str()),
                0);
      EXPECT_TRUE(WaitFor([&] { return hooks.autostart_calls.load() == 1; }));
      EXPECT_TRUE(WaitFor([&] { return !app.GetTray().Checked(kAutostartEntry); }));

      // A click on a notification (its default action, sent by the daemon)
      // comes back with the notification and the window shows.
      window->Hide();
      ASSERT_TRUE(WaitFor([&] { return !window->IsVisible(); }));
      ASSERT_TRUE(notifications
                      ->Send({.id = "zendro-nudge-n1",
                              .title = "今日学习",
                              .body = "第一课",
                              .data = {{"sessionId", "s1"}},
                              .thread_id = "study-nudge"})
                      .has_value());
      EXPECT_EQ(std::system("gdbus call --session --dest org.freedesktop.Notifications "
                            "--object-path /org/freedesktop/Notifications --method "
                            "org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.Notifications "
                            "ActionInvoked us \"[<uint32 1>, <'default'>]\" >/dev/null"),
                0);
      EXPECT_TRUE(WaitFor([&] { return window->IsVisible(); }));
      {
        std::lock_guard lock(hooks.mu);
        EXPECT_EQ(hooks.clicked, (std::vector<std::string>{"zendro-nudge-n1"}));
      }

      // A host-only method is refused by the gate.
      eval(
          "document.dispatchEvent(new CustomEvent('zendro:host',{cancelable:true,"
          "detail:JSON.stringify({kind:'call',"
          "callId:424242,methodId:1,method:'AgentService.SetUiVisible',args:[false]})}))");
    }();
    app.Quit();
  });
  auto status = app.Run();
  driver.join();
  EXPECT_TRUE(status.has_value());
  EXPECT_TRUE(app.WaitForCalls(10s));
  EXPECT_TRUE(notifications->Shutdown().has_value());
  ::kill(daemon, SIGTERM);
  ::waitpid(daemon, nullptr, 0);
  for (const std::string& call : dispatcher.Calls()) EXPECT_NE(call, "AgentService.SetUiVisible");
  EXPECT_TRUE(base::fs::RemoveAll(saves).has_value());
}

// Run by the test above as the second process of the program.
TEST(ShellWindow, SecondProcess) {
  if (!std::getenv("ZK_SECOND_LAUNCH")) GTEST_SKIP() << "run by PageBridgeAndNavigation";
  base::window::GtkOptions options;
  options.application_id = "org.zendro.AgentWindowTest";
  auto created = base::window::GtkApp::Create(std::move(options));
  ASSERT_TRUE(created.has_value()) << created.error().message();
  auto remote = (*created)->Register();
  ASSERT_TRUE(remote.has_value()) << remote.error().message();
  EXPECT_TRUE(*remote) << "the first process must be found";
}

}  // namespace
}  // namespace desktop::services::shell
