#include "base/window/bridge_protocol.h"

#include <gtest/gtest.h>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/window/window.h"

namespace base::window {
namespace {

// The WebView2 relay's origin check and the origin the host serves must be
// the same text, or the page never reaches the host.
TEST(WebView2Relay, ActsOnlyInTheServedOrigin) {
  std::string check = std::string("location.origin!=='") + kWebView2Origin + "'";
  EXPECT_NE(std::string_view(kWebView2RelayScript).find(check), std::string_view::npos);
  EXPECT_NE(std::string_view(kWebView2RelayScript).find("window!==window.top"),
            std::string_view::npos);
}

TEST(ParsePageRequest, ReadsEveryKind) {
  auto call = ParsePageRequest(
      R"({"kind":"call","callId":7,"methodId":2859536445,"method":"AgentService.X","args":[1,"a"]})");
  ASSERT_TRUE(call.has_value()) << call.error().message();
  EXPECT_EQ(call->kind, PageRequest::Kind::kCall);
  EXPECT_EQ(call->call_id, 7);
  EXPECT_EQ(call->method_id, 2859536445u);
  EXPECT_EQ(call->method, "AgentService.X");
  EXPECT_EQ(call->args_json, R"([1,"a"])");

  auto dialog = ParsePageRequest(
      R"({"kind":"dialog","callId":8,"options":{"title":"选择","multiple":true,"directories":false,)"
      R"("filters":[{"name":"图片","pattern":"*.png;*.jpg; *.md"},{"name":"所有文件","pattern":"*"}]}})");
  ASSERT_TRUE(dialog.has_value());
  EXPECT_EQ(dialog->title, "选择");
  EXPECT_TRUE(dialog->multiple);
  ASSERT_EQ(dialog->filters.size(), 2u);
  EXPECT_EQ(dialog->filters[0].patterns, (std::vector<std::string>{"*.png", "*.jpg", "*.md"}));
  EXPECT_EQ(dialog->filters[1].patterns, (std::vector<std::string>{"*"}));

  auto browser = ParsePageRequest(R"({"kind":"browser","callId":9,"url":"https://a.example/"})");
  ASSERT_TRUE(browser.has_value());
  EXPECT_EQ(browser->url, "https://a.example/");

  auto save = ParsePageRequest(
      R"({"kind":"save","callId":10,"name":"记忆.json","content":"{\"facts\":[]}"})");
  ASSERT_TRUE(save.has_value());
  EXPECT_EQ(save->kind, PageRequest::Kind::kSave);
  EXPECT_EQ(save->suggested_name, "记忆.json");
  EXPECT_EQ(save->content, R"({"facts":[]})");
}

TEST(ParsePageRequest, RefusesMalformedMessages) {
  for (const char* text :
       {"", "[]", R"({"kind":"call"})", R"({"kind":"call","callId":1,"methodId":1})",
        R"({"kind":"call","callId":1,"method":"A.B"})",
        R"({"kind":"call","callId":1,"methodId":1,"method":"A.B","args":{}})",
        R"({"kind":"call","callId":1,"methodId":99999999999,"method":"A.B"})",
        R"({"kind":"browser","callId":1})", R"({"kind":"eval","callId":1})",
        R"({"kind":"save","callId":1,"name":"a.json"})"}) {
    EXPECT_FALSE(ParsePageRequest(text).has_value()) << text;
  }
}

TEST(MethodId, IsFnv1aOverTypeAndMethod) {
  EXPECT_EQ(MethodId("services.AgentService", "SetBackendCredentials"), 2859536445u);
}

TEST(BridgeScripts, NeverLetRawTextBecomeScript) {
  EXPECT_EQ(RejectScript(3, "bad \"x\"</script>\u2028"),
            "window.__zendroHost&&window.__zendroHost.reject(3,"
            "\"bad \\\"x\\\"\\u003c/script\\u003e\\u2028\");");
  // A result that is no JSON becomes null rather than script.
  EXPECT_EQ(ResolveScript(4, "alert(1)"),
            "window.__zendroHost&&window.__zendroHost.resolve(4,null);");
  EXPECT_EQ(ResolveScript(5, "{\"a\":\"\u2029\"}"),
            "window.__zendroHost&&window.__zendroHost.resolve(5,{\"a\":\"\\u2029\"});");
  std::string events = EventsScript({{"a", "1"}, {"b\"", "{\"x\":true}"}});
  EXPECT_NE(events.find("h.emit(\"a\",1)"), std::string::npos) << events;
  EXPECT_LT(events.find("\"a\""), events.find("\"b\\\"\"")) << events;
  EXPECT_EQ(PathsJson({"/tmp/a b", "/x\"y"}), R"(["/tmp/a b","/x\"y"])");
}

// The text a view hands to kResolveFunction's JSON.parse: always JSON, and
// valid UTF-8 without a NUL byte, since the view passes it as a GVariant
// string. JSON that needs no repair goes as it stands (a long answer is not
// read and written again); anything else is rewritten.
TEST(BridgeScripts, ResolveJsonIsAlwaysParseableText) {
  struct Case {
    std::string value;
    std::string json;
  };
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  const std::vector<Case> cases = {
      {"alert(1)", "null"},
      {"", "null"},
      {"[1,", "null"},
      {"{\"a\": [1, 2]} ", "{\"a\": [1, 2]} "},
      {"[{\"title\":\"细胞分裂 · 第3次\",\"n\":1.50}]",
       "[{\"title\":\"细胞分裂 · 第3次\",\"n\":1.50}]"},
      {"\"bad \xff byte\"", "\"bad \xef\xbf\xbd byte\""},
      {"\"nul \\u0000 \u2028\"", "\"nul \\u0000 \\u2028\""},
      {"[\"a\u2029b\"]", "[\"a\\u2029b\"]"},
      {"\"lone \\ud800\"", base::json::Write(*base::json::Parse("\"lone \\ud800\""))},
      {deep, deep},
      {"{\"__proto__\":{\"x\":1}}", "{\"__proto__\":{\"x\":1}}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveJson(c.value), c.json) << c.value;
    EXPECT_EQ(ResolveJson(c.value).find('\0'), std::string::npos);
  }
}

TEST(AnswerPath, NamesOneCallAndNothingElse) {
  EXPECT_EQ(AnswerPath(42), "/_answers/42");
  EXPECT_EQ(AnswerCallId(AnswerPath(42)), 42);
  EXPECT_EQ(AnswerCallId(AnswerPath(0)), 0);
  for (const char* path : {"/_answers/", "/_answers/-1", "/_answers/4x", "/_answers/4/",
                           "/index.html", "/_answers/1234567890123456789", "_answers/4"}) {
    EXPECT_FALSE(AnswerCallId(path).has_value()) << path;
  }
}

TEST(IsBrowserAddress, TakesHttpAndHttpsOnly) {
  struct Case {
    const char* url;
    bool ok;
  };
  for (const Case& c : std::initializer_list<Case>{{"https://a.example/x", true},
                                                   {"HTTP://a.example", true},
                                                   {"http://", false},
                                                   {"file:///etc/passwd", false},
                                                   {"javascript:alert(1)", false},
                                                   {"zendro://app/", false},
                                                   {"", false}}) {
    EXPECT_EQ(IsBrowserAddress(c.url), c.ok) << c.url;
  }
}

}  // namespace
}  // namespace base::window
