// The web view as the window layer drives it, over the tests' stand-in
// runtime: how the view is made, the page served from the assets, the bridge
// answering only our page, navigation kept to our origin, a dead renderer
// reloaded, and the missing-runtime path for every way the runtime fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/fs/utf8_path.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"
#include "base/window/bridge_protocol.h"
#include "base/window/win/testing/window_harness.h"
#include "base/window/win/webview2_loader.h"

namespace base::window {
namespace {

using testing::StandInExport;
using testing::WindowHarness;

const std::string kOrigin = kWebView2Origin;
const std::wstring kPageAddress = L"https://app.zendro.invalid/";

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

bool HasLineContaining(const std::vector<std::string>& lines, std::string_view part) {
  for (const std::string& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

std::wstring CallMessage(int call_id, const char* method) {
  std::string text = "{\"kind\":\"call\",\"callId\":" + std::to_string(call_id) +
                     ",\"methodId\":1,\"method\":\"" + method + "\",\"args\":[]}";
  return std::wstring(text.begin(), text.end());
}

TEST(WinWebView, IsMadeWithTheBridgeOurOriginAndTheBackground) {
  WindowHarness h;
  h.Run([&] {
    ASSERT_TRUE(h.WaitForPage());
    auto lines = h.Journal();
    EXPECT_TRUE(HasLine(lines, "environment type=1 data=" + h.storage().string()));
    EXPECT_TRUE(HasLine(lines, "controller"));
    EXPECT_TRUE(HasLine(lines, "background 255 27 38 54"));
    EXPECT_TRUE(HasLine(lines, "setting AreDevToolsEnabled 0"));
    EXPECT_TRUE(HasLine(lines, "setting IsWebMessageEnabled 1"));
    EXPECT_TRUE(HasLine(lines, "setting AreHostObjectsAllowed 0"));
    EXPECT_TRUE(HasLine(lines, std::string("script ") + kWebView2RelayScript));
    EXPECT_TRUE(HasLine(lines, "filter " + kOrigin + "/* 0"));
    // The view fills the client area before it navigates.
    EXPECT_FALSE(h.Journal("bounds ").empty());
    EXPECT_NE(h.Journal("bounds ").front(), "bounds 0 0");
  });
}

TEST(WinWebView, ServesTheAssetsWithThePagesHeaders) {
  WindowHarness h;
  h.Run([&] {
    ASSERT_TRUE(h.WaitForPage());
    auto request = StandInExport<StandInRequestFn>("StandInRequest");
    ASSERT_NE(request, nullptr);
    const std::string headers =
        "Content-Security-Policy: " + std::string(kDefaultContentSecurityPolicy) + "|";
    struct Case {
      std::wstring uri;
      std::string response;
    } cases[] = {
        {kPageAddress + L"index.html?v=2#top",
         "response 200 OK|" + headers +
             "Content-Type: text/html; charset=utf-8|X-Content-Type-Options: nosniff|" +
             std::string(testing::kTestPage)},
        {kPageAddress + L"missing.js",
         "response 404 Not Found|" + headers +
             "Content-Type: text/plain; charset=utf-8|X-Content-Type-Options: nosniff|not found"},
        // A long answer nobody was asked to fetch.
        {kPageAddress + L"_answers/5",
         "response 404 Not Found|" + headers +
             "Content-Type: text/plain; charset=utf-8|X-Content-Type-Options: nosniff|not found"},
    };
    for (const Case& c : cases) {
      h.Mark();
      h.OnUi([&] { request(c.uri.c_str()); });
      auto lines = h.Journal("response ");
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], c.response);
    }
  });
}

TEST(WinWebView, AnswersCallsFromOurPageOnly) {
  std::mutex mu;  // guards methods
  std::vector<std::string> methods;
  const std::string long_answer = "\"" + std::string(kLongAnswerBytes, 'x') + "\"";
  WindowHarness h(testing::StandInRuntimeFolder(), [&](WinOptions& options) {
    options.calls = [&](uint32_t, std::string_view method,
                        std::string_view) -> base::Result<std::string> {
      {
        std::lock_guard lock(mu);
        methods.emplace_back(method);
      }
      if (method == "S.Long") return long_answer;
      if (method == "S.Fail") return base::Fail("it broke");
      return std::string("{\"ok\":true}");
    };
  });
  auto seen = [&] {
    std::lock_guard lock(mu);
    return methods;
  };
  h.Run([&] {
    ASSERT_TRUE(h.WaitForPage());
    auto post = StandInExport<StandInPostMessageFn>("StandInPostMessage");
    ASSERT_NE(post, nullptr);
    // Other pages, frames of other origins and other documents of ours reach nothing.
    h.OnUi([&] {
      post(L"https://elsewhere.example/", CallMessage(1, "S.Other").c_str());
      post(L"https://app.zendro.invalid/gate.html", CallMessage(2, "S.Other").c_str());
      post(L"about:blank", CallMessage(3, "S.Other").c_str());
      post(kPageAddress.c_str(), CallMessage(7, "S.Ok").c_str());
    });
    ASSERT_TRUE(h.WaitFor([&] {
      return HasLineContaining(h.Journal("execute "),
                               "JSON.parse(json));})(7,\"{\\\"ok\\\":true}\")");
    }));
    EXPECT_EQ(seen(), std::vector<std::string>{"S.Ok"});

    h.OnUi([&] { post((kPageAddress + L"?reload=1").c_str(), CallMessage(8, "S.Fail").c_str()); });
    ASSERT_TRUE(h.WaitFor([&] {
      return HasLineContaining(h.Journal("execute "), "__zendroHost.reject(8,\"it broke\")");
    }));

    // A long answer is fetched by the page, once.
    h.OnUi([&] { post(kPageAddress.c_str(), CallMessage(11, "S.Long").c_str()); });
    ASSERT_TRUE(h.WaitFor(
        [&] { return HasLineContaining(h.Journal("execute "), "fetchAnswer(id);})(11)"); }));
    auto request = StandInExport<StandInRequestFn>("StandInRequest");
    h.Mark();
    h.OnUi([&] {
      request((kPageAddress + L"_answers/11").c_str());
      request((kPageAddress + L"_answers/11").c_str());
    });
    auto responses = h.Journal("response ");
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_TRUE(responses[0].starts_with("response 200 OK|"));
    EXPECT_TRUE(responses[0].ends_with("|" + long_answer));
    EXPECT_NE(responses[0].find("Content-Type: application/json|"), std::string::npos);
    EXPECT_TRUE(responses[1].starts_with("response 404 "));

    // Events reach the page in the order they were emitted.
    h.Mark();
    EXPECT_TRUE(h.app().Events().Emit("first", "{\"n\":1}"));
    EXPECT_TRUE(h.app().Events().Emit("second", "[2]"));
    ASSERT_TRUE(h.WaitFor([&] { return HasLineContaining(h.Journal("execute "), "\"second\""); }));
    std::string events;
    for (const std::string& l : h.Journal("execute ")) events += l;
    EXPECT_LT(events.find("h.emit(\"first\",{\"n\":1})"), events.find("h.emit(\"second\",[2])"));
  });
  EXPECT_TRUE(h.app().WaitForCalls(std::chrono::seconds(10)));
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(WinWebView, SavesWhatThePageMadeAndOpensItsLinks) {
  base::testing::ScopedTempDir folder("zk-save");
  std::mutex mu;  // guards suggested
  std::vector<std::string> suggested;
  WindowHarness h(testing::StandInRuntimeFolder(), [&](WinOptions& options) {
    options.choose_save_path =
        [&](const std::string& name) -> std::optional<std::filesystem::path> {
      std::lock_guard lock(mu);
      suggested.push_back(name);
      if (name == "cancel.json") return std::nullopt;
      return folder.path() / base::fs::PathFromUtf8(name);
    };
  });
  auto answered = [&](const std::string& part) {
    return h.WaitFor([&] { return HasLineContaining(h.Journal("execute "), part); });
  };
  h.Run([&] {
    ASSERT_TRUE(h.WaitForPage());
    auto post = StandInExport<StandInPostMessageFn>("StandInPostMessage");
    ASSERT_NE(post, nullptr);
    h.OnUi([&] {
      post(kPageAddress.c_str(),
           Wide(R"({"kind":"save","callId":21,"name":"memories.json","content":"{\"a\":1}"})")
               .c_str());
      post(kPageAddress.c_str(),
           Wide(R"({"kind":"save","callId":22,"name":"cancel.json","content":"x"})").c_str());
      post(kPageAddress.c_str(),
           Wide(R"({"kind":"browser","callId":23,"url":"https://example.com/doc"})").c_str());
      post(kPageAddress.c_str(),
           Wide(R"({"kind":"browser","callId":24,"url":"file:///C:/Windows/win.ini"})").c_str());
    });
    EXPECT_TRUE(answered("JSON.parse(json));})(21,"));
    EXPECT_TRUE(answered("JSON.parse(json));})(22,\"null\")"));
    EXPECT_TRUE(answered("JSON.parse(json));})(23,\"null\")"));
    EXPECT_TRUE(answered("reject(24,\"only http and https addresses can be opened\")"));
  });
  EXPECT_EQ(folder.Read("memories.json"), "{\"a\":1}");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "cancel.json"));
  EXPECT_EQ(suggested, (std::vector<std::string>{"memories.json", "cancel.json"}));
  EXPECT_EQ(h.Opened(), std::vector<std::string>{"https://example.com/doc"});
}

TEST(WinWebView, TheTrayAndNotificationsComeFromTheApplication) {
  WindowHarness h;
  h.Run([&] {
    ASSERT_TRUE(h.WaitForPage());
    Tray& tray = h.app().GetTray();
    EXPECT_EQ(&tray, &h.app().GetTray());
    tray.SetTooltip("window test");
    auto notifications = h.app().NewNotifications();
    ASSERT_NE(notifications, nullptr);
    EXPECT_TRUE(notifications->CheckPermission().has_value());
  });
}

TEST(WinWebView, KeepsTheViewOnOurPageAndSendsLinksToTheBrowser) {
  WindowHarness h;
  h.Run([&] {
    ASSERT_TRUE(h.WaitForPage());
    auto navigate = StandInExport<StandInNavigateFn>("StandInNavigate");
    auto new_window = StandInExport<StandInNewWindowFn>("StandInNewWindow");
    ASSERT_NE(navigate, nullptr);
    ASSERT_NE(new_window, nullptr);
    h.OnUi([&] {
      navigate(L"https://example.com/a", TRUE);
      navigate(L"https://example.com/script-led", FALSE);
      navigate(L"file:///C:/Windows/win.ini", TRUE);
      navigate(L"https://app.zendro.invalid/gate.html", TRUE);
      navigate(L"https://app.zendro.invalid/?lang=en#top", FALSE);
      new_window(L"http://example.com/w");
      new_window(L"javascript:alert(1)");
    });
    auto lines = h.Journal();
    EXPECT_TRUE(HasLine(lines, "cancelled https://example.com/a"));
    EXPECT_TRUE(HasLine(lines, "cancelled https://example.com/script-led"));
    EXPECT_TRUE(HasLine(lines, "cancelled file:///C:/Windows/win.ini"));
    EXPECT_TRUE(HasLine(lines, "cancelled https://app.zendro.invalid/gate.html"));
    EXPECT_TRUE(HasLine(lines, "allowed https://app.zendro.invalid/?lang=en#top"));
    EXPECT_TRUE(HasLine(lines, "new-window http://example.com/w handled=1"));
    EXPECT_TRUE(HasLine(lines, "new-window javascript:alert(1) handled=1"));
    // Only what the user followed, and only http(s), reaches the browser.
    EXPECT_EQ(h.Opened(),
              (std::vector<std::string>{"https://example.com/a", "http://example.com/w"}));
  });
}

TEST(WinWebView, ADeadPageProcessIsReloadedAndADeadBrowserMadeAgain) {
  WindowHarness h;
  h.Run([&] {
    ASSERT_TRUE(h.WaitForPage());
    auto fail = StandInExport<StandInProcessFailedFn>("StandInProcessFailed");
    ASSERT_NE(fail, nullptr);
    h.Mark();
    h.OnUi([&] { fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED); });
    ASSERT_TRUE(h.WaitForPage());
    EXPECT_TRUE(HasLine(h.Journal(), "navigate " + kOrigin + "/"));
    EXPECT_FALSE(HasLine(h.Journal(), "close"));

    h.Mark();
    h.OnUi([&] { fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED); });
    ASSERT_TRUE(h.WaitForPage());
    auto lines = h.Journal();
    EXPECT_TRUE(HasLine(lines, "close"));
    EXPECT_TRUE(HasLine(lines, "controller"));
    EXPECT_TRUE(HasLine(lines, std::string("script ") + kWebView2RelayScript));
  });
}

TEST(WinWebView, HelperProcessesThatEndLeaveThePageAsItIs) {
  WindowHarness h;
  h.Run([&] {
    ASSERT_TRUE(h.WaitForPage());
    auto fail = StandInExport<StandInProcessFailedFn>("StandInProcessFailed");
    ASSERT_NE(fail, nullptr);
    const COREWEBVIEW2_PROCESS_FAILED_KIND kinds[] = {
        COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
        COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED,
        COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED,
        COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
        COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED,
        COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED,
        COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED,
        // A busy page, reported once: it is waited for.
        COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
    };
    for (COREWEBVIEW2_PROCESS_FAILED_KIND kind : kinds) {
      h.Mark();
      h.OnUi([&] { fail(kind); });
      h.OnUi([] {});  // whatever the failure queued has run
      EXPECT_TRUE(h.Journal("navigate ").empty()) << kind;
      EXPECT_TRUE(h.Journal("close").empty()) << kind;
    }
    EXPECT_TRUE(h.Asked().empty());
  });
}

// A page the runtime reports unresponsive, over a runtime whose page can be
// made to run a long script; every report after the first finds the page
// busy for long enough to ask.
class BusyPageTest : public ::testing::Test {
 protected:
  // Runs `steps` once the page is there.
  void Run(const std::function<void()>& steps) {
    h_.Run([&] {
      ASSERT_TRUE(h_.WaitForPage());
      fail_ = StandInExport<StandInProcessFailedFn>("StandInProcessFailed");
      busy_ = StandInExport<StandInBusyFn>("StandInBusy");
      ASSERT_NE(fail_, nullptr);
      ASSERT_NE(busy_, nullptr);
      h_.Mark();
      steps();
    });
  }
  // The runtime reports the page unresponsive; a question that queued has
  // been asked when this returns.
  void Unresponsive() {
    h_.OnUi([&] { fail_(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE); });
    h_.OnUi([] {});
  }
  void Busy(bool busy) {
    h_.OnUi([&] { busy_(busy ? TRUE : FALSE); });
  }

  WindowHarness h_{testing::StandInRuntimeFolder(), [](WinOptions& options) {
                     options.unresponsive_patience = std::chrono::milliseconds(0);
                   }};
  StandInProcessFailedFn fail_ = nullptr;
  StandInBusyFn busy_ = nullptr;
};

TEST_F(BusyPageTest, APageThatStaysBusyIsLeftToTheUsersChoice) {
  Run([&] {
    Busy(true);
    Unresponsive();
    EXPECT_TRUE(h_.Asked().empty());
    // Reported again: the user chooses to wait, and nothing is reloaded.
    h_.Answer(false);
    Unresponsive();
    auto asked = h_.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("The page has not responded for"), std::string::npos) << asked[0];
    EXPECT_TRUE(h_.Journal("navigate ").empty());
    // Still busy when asked again: the user reloads.
    h_.Answer(true);
    Unresponsive();
    EXPECT_EQ(h_.Asked().size(), 2u);
    EXPECT_EQ(h_.Journal("navigate "), std::vector<std::string>{"navigate " + kOrigin + "/"});
    Busy(false);
  });
}

TEST_F(BusyPageTest, APageThatAnswersAgainIsNotInterrupted) {
  Run([&] {
    Busy(true);
    Unresponsive();
    // The long script ends and the page answers what it was given meanwhile.
    Busy(false);
    ASSERT_TRUE(h_.WaitFor([&] { return !h_.Journal("result ").empty(); }));
    // A later report is a new spell of business, not the old one going on.
    Unresponsive();
    EXPECT_TRUE(h_.Asked().empty());
    EXPECT_TRUE(h_.Journal("navigate ").empty());
  });
}

TEST(WinWebView, BrowserKeysThatReloadOrLeaveThePageAreKeptFromTheView) {
  WindowHarness h;
  h.Run([&] {
    ASSERT_TRUE(h.WaitForPage());
    auto press = StandInExport<StandInPressKeyFn>("StandInPressKey");
    ASSERT_NE(press, nullptr);
    constexpr int kDown = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    constexpr int kSystemDown = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    struct Case {
      const char* name;
      int kind;
      UINT key;
      bool ctrl;
      BOOL alt;
      bool held;
    } cases[] = {
        {"F5", kDown, VK_F5, false, FALSE, true},
        {"Ctrl+F5", kDown, VK_F5, true, FALSE, true},
        {"Ctrl+R", kDown, 'R', true, FALSE, true},
        {"Alt+Left", kSystemDown, VK_LEFT, false, TRUE, true},
        {"Alt+Right", kSystemDown, VK_RIGHT, false, TRUE, true},
        {"BrowserBack", kDown, VK_BROWSER_BACK, false, FALSE, true},
        {"BrowserForward", kDown, VK_BROWSER_FORWARD, false, FALSE, true},
        {"BrowserRefresh", kDown, VK_BROWSER_REFRESH, false, FALSE, true},
        {"Ctrl+C", kDown, 'C', true, FALSE, false},
        {"Ctrl+Left", kDown, VK_LEFT, true, FALSE, false},
        {"Escape", kDown, VK_ESCAPE, false, FALSE, false},
        {"F3", kDown, VK_F3, false, FALSE, false},
    };
    for (const Case& c : cases) {
      h.Mark();
      h.OnUi([&] {
        // The layer reads Ctrl from the keyboard's state, as the runtime advises.
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = keys[VK_LCONTROL] = c.ctrl ? 0x80 : 0;
        SetKeyboardState(keys);
        press(c.kind, c.key, c.alt);
        keys[VK_CONTROL] = keys[VK_LCONTROL] = 0;
        SetKeyboardState(keys);
      });
      EXPECT_EQ(h.Journal("key "), std::vector<std::string>{"key " + std::to_string(c.key) +
                                                            " handled=" + (c.held ? "1" : "0")})
          << c.name;
    }
  });
}

TEST(WinWebView, ARuntimeThatNeverAnswersIsExplainedAndLogged) {
  struct Case {
    const char* silent;
    const char* step;
  } cases[] = {
      {"environment-silent", "the environment"},
      {"controller-silent", "a view"},
  };
  for (const Case& c : cases) {
    base::testing::ScopedEnv silent("ZK_STAND_IN_FAIL", c.silent);
    WindowHarness h(testing::StandInRuntimeFolder(), [](WinOptions& options) {
      // The runtime gives no answer at all; any bound shows it.
      options.webview_start_limit = std::chrono::milliseconds(50);
    });
    ::testing::internal::CaptureStderr();
    auto status = h.app().Run();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(status.has_value()) << c.silent;
    EXPECT_TRUE(h.app().WebViewMissing()) << c.silent;
    auto asked = h.Asked();
    ASSERT_EQ(asked.size(), 1u) << c.silent;
    EXPECT_NE(asked[0].find("did not answer within"), std::string::npos) << asked[0];
    EXPECT_NE(log.find(std::string("never answered: ") + c.step + " was asked for"),
              std::string::npos)
        << log;
  }
}

TEST(WinWebView, AnUnusableRuntimeIsExplainedAndEndsTheProgram) {
  base::testing::ScopedTempDir empty("zk-no-runtime");
  struct Case {
    const char* name;
    std::filesystem::path runtime;
    const char* fail;
    const char* says;
  } cases[] = {
      {"no runtime", empty.path(), nullptr, "is not installed"},
      {"a runtime too old", testing::OldStandInRuntimeFolder(), nullptr, "too old"},
      {"a runtime that refuses", testing::StandInRuntimeFolder(), "entry", "failed to start"},
      {"a failing environment", testing::StandInRuntimeFolder(), "environment",
       "failed to start (error 0x8007139F)"},
      {"a failing view", testing::StandInRuntimeFolder(), "controller", "failed to start"},
  };
  for (const Case& c : cases) {
    base::testing::ScopedEnv fail("ZK_STAND_IN_FAIL", c.fail);
    WindowHarness h(c.runtime);
    // The layer ends the loop itself once the user has been told.
    auto status = h.app().Run();
    EXPECT_FALSE(status.has_value()) << c.name;
    EXPECT_TRUE(h.app().WebViewMissing()) << c.name;
    auto asked = h.Asked();
    ASSERT_EQ(asked.size(), 1u) << c.name;
    EXPECT_NE(asked[0].find(c.says), std::string::npos) << c.name << ": " << asked[0];
    EXPECT_EQ(h.Opened(), std::vector<std::string>{kWebViewDownloadLink}) << c.name;
  }
}

}  // namespace
}  // namespace base::window
