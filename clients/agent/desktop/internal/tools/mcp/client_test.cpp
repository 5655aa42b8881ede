#include "clients/agent/desktop/internal/tools/mcp/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/json/reader.h"
#include "base/testing/result_matchers.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/tools/mcp/mcp_test_server.h"
#include "clients/agent/desktop/internal/tools/mcp/mcp_tool.h"
#include "clients/agent/desktop/internal/tools/mcp/tool_sync.h"
#include "clients/agent/desktop/internal/tools/registry.h"

namespace desktop::tools::mcp {
namespace {

using ::base::testing::IsOk;
using base::testing::Reply;
using base::testing::TestServer;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ResultBody;
using ::testing::StartsWith;
using namespace std::chrono_literals;

const base::Context kBackground = base::Context::Background();

// A loopback port nothing listens on.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  socklen_t len = sizeof(addr);
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST(NewClientTest, AddressRules) {
  struct Case {
    const char* address;
    const char* platform;
    const char* external;
  };
  const Case cases[] = {
      {"http://h", "http://h/api/mcp", "http://h"},
      {"http://h/", "http://h/api/mcp", "http://h"},
      {"http://h/api/mcp", "http://h/api/mcp", "http://h/api/mcp"},
      {"http://h/api/mcp/", "http://h/api/mcp", "http://h/api/mcp"},
      {"http://h/api/mcp///", "http://h/api/mcp", "http://h/api/mcp"},
      {"http://h/api", "http://h/api/api/mcp", "http://h/api"},
      {"http://h:8080/mcp/", "http://h:8080/mcp/api/mcp", "http://h:8080/mcp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(NewClient(c.address, "t")->base_url(), c.platform);
    EXPECT_EQ(NewExternalClient(c.address, "t")->base_url(), c.external);
  }
}

TEST(ClientTest, RequestBytesAndHeadersAsReceived) {
  TestServer server;
  server.On("/api/mcp", Reply::Json(ResultBody("{}")));
  auto client = NewClient(server.Url() + "/", "tok");
  ASSERT_THAT(client->Initialize(kBackground), IsOk());
  ASSERT_TRUE(client
                  ->CallTool(kBackground, "t<1>",
                             *base::json::Parse(R"({"z":1.50,"a":[12345678901234567890]})"))
                  .has_value());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body,
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},)"
            R"("clientInfo":{"name":"zendro-velmora","version":"1.0.0"},)"
            R"("protocolVersion":"2025-06-18"}})");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("Accept"), "application/json, text/event-stream");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok");
  EXPECT_FALSE(requests[0].HasHeader("Mcp-Session-Id"));
  EXPECT_EQ(requests[1].body,
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)"
            R"({"arguments":{"a":[12345678901234567890],"z":1.50},"name":"t\u003c1\u003e"}})");
}

TEST(ClientTest, TokenIsPercentEncodedInThePlatformQueryAndNeverInAnExternalAddress) {
  TestServer server;
  server.On("/api/mcp", Reply::Json(ResultBody("{}")));
  server.On("/mcp", Reply::Json(ResultBody("{}")));
  const std::string token = "a b+c/&=?é";
  ASSERT_THAT(NewClient(server.Url(), token)->Initialize(kBackground), IsOk());
  ASSERT_THAT(NewExternalClient(server.Url("/mcp/"), token)->Initialize(kBackground), IsOk());
  ASSERT_THAT(NewExternalClient(server.Url("/mcp"), "")->Initialize(kBackground), IsOk());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/api/mcp");
  EXPECT_EQ(requests[0].query, "token=a+b%2Bc%2F%26%3D%3F%C3%A9");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer " + token);
  EXPECT_EQ(requests[1].path, "/mcp");
  EXPECT_EQ(requests[1].query, "");
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer " + token);
  EXPECT_EQ(requests[2].query, "");
  EXPECT_FALSE(requests[2].HasHeader("Authorization"));
}

TEST(ClientTest, SessionIdLearnedFromAnyReplyAndSentAfterwards) {
  TestServer server;
  server.On("/mcp", std::vector<Reply>{
                        Reply::Json(ResultBody("{}")).Header("mcp-session-id", "s1"),
                        Reply::Json(ResultBody(R"({"tools":[]})")),
                        // An error reply that still hands out a new session.
                        Reply::Text("session expired", 404).Header("Mcp-Session-Id", "s2"),
                        Reply::Json(ResultBody(R"({"tools":[]})")),
                    });
  auto client = NewExternalClient(server.Url("/mcp"), "");
  ASSERT_THAT(client->Initialize(kBackground), IsOk());
  EXPECT_EQ(client->session_id(), "s1");
  ASSERT_THAT(client->ListTools(kBackground), IsOk());
  auto failed = client->ListTools(kBackground);
  ASSERT_THAT(failed, Not(IsOk()));
  EXPECT_EQ(failed.error().message(), "mcp tools/list failed: HTTP 404: session expired");
  EXPECT_EQ(client->session_id(), "s2");
  ASSERT_THAT(client->ListTools(kBackground), IsOk());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_FALSE(requests[0].HasHeader("Mcp-Session-Id"));
  EXPECT_EQ(requests[1].Header("Mcp-Session-Id"), "s1");
  EXPECT_EQ(requests[2].Header("Mcp-Session-Id"), "s1");
  EXPECT_EQ(requests[3].Header("Mcp-Session-Id"), "s2");
}

// Replies a conforming server may never send, and what a call makes of them.
TEST(ClientTest, ReplyEdgeCases) {
  const std::string two_messages =
      R"({"jsonrpc":"2.0","id":1,"result":{"note":")" + std::string(400, 'n') + R"("}})";
  struct Case {
    const char* name;
    Reply reply;
    const char* method;
    // Empty: the call succeeds with `result` as its result.
    std::string error;
    std::string result = "";
  };
  const Case cases[] = {
      {"JSON body under an event-stream content type",
       Reply(200).Header("Content-Type", "text/event-stream").Body(ResultBody(R"({"x":1})")),
       "initialize", "", R"({"x":1})"},
      {"event stream with an event line and [DONE]",
       Reply::EventStream().Event("message", ResultBody(R"({"y":2})")).Data("[DONE]"), "initialize",
       "", R"({"y":2})"},
      {"500 with a valid result", Reply::Json(ResultBody(R"({"ok":true})"), 500), "tools/list", "",
       R"({"ok":true})"},
      {"JSON-RPC error",
       Reply::Json(
           R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found"}})"),
       "tools/list", "mcp error -32601: Method not found"},
      {"401 with an empty body", Reply::Text("", 401), "initialize",
       "mcp initialize failed: HTTP 401 (empty body — missing or rejected credentials?)"},
      {"403 with white space only", Reply::Text(" \n", 403), "tools/list",
       "mcp tools/list failed: HTTP 403 (empty body — missing or rejected credentials?)"},
      {"502 with a text body", Reply::Text("  bad gateway \n", 502), "initialize",
       "mcp initialize failed: HTTP 502: bad gateway"},
      {"502 with a long body", Reply::Text(std::string(500, 'b'), 502), "initialize",
       "mcp initialize failed: HTTP 502: " + std::string(300, 'b') + "…"},
      {"200 with plain text", Reply::Text("hello \"you\"\n", 200), "initialize",
       "mcp initialize failed: status=200 body=\"hello \\\"you\\\"\" decode: no JSON-RPC payload "
       "in response (neither JSON nor SSE data frames)"},
      {"two messages in one stream", Reply::EventStream().Data(two_messages).Data(two_messages),
       "tools/list", "mcp tools/list failed: status=200 body=\"data: {"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.On("/mcp", c.reply);
    auto client = NewExternalClient(server.Url("/mcp"), "tok");
    base::Result<MCPResponse> response = client->Call(kBackground, c.method, "{}");
    if (c.error.empty()) {
      ASSERT_THAT(response, IsOk());
      ASSERT_TRUE(response->result.has_value());
      EXPECT_EQ(*response->result, *base::json::Parse(c.result));
    } else {
      ASSERT_THAT(response, Not(IsOk()));
      EXPECT_THAT(response.error().message(), StartsWith(c.error));
    }
  }
}

TEST(ClientTest, TwoMessagesInOneStreamQuoteTheCutPayload) {
  const std::string message =
      R"({"jsonrpc":"2.0","id":1,"result":{"note":")" + std::string(400, 'n') + R"("}})";
  TestServer server;
  server.On("/mcp", Reply::EventStream().Data(message).Data(message));
  auto response = NewExternalClient(server.Url("/mcp"), "")->Call(kBackground, "tools/list", "{}");
  ASSERT_THAT(response, Not(IsOk()));
  const std::string& text = response.error().message();
  EXPECT_THAT(text, HasSubstr(" decode: sse payload is not a JSON-RPC response: "));
  EXPECT_THAT(text, HasSubstr("(payload: " + message.substr(0, 300) + "…)"));
}

TEST(ClientTest, CallToolResultText) {
  struct Case {
    const char* name;
    std::string result;
    // Empty: succeeds with `text`.
    std::string error;
    std::string text = "";
  };
  const Case cases[] = {
      {"first text item", R"({"content":[{"type":"text","text":"hi"},{"type":"text","text":"x"}]})",
       "", "hi"},
      {"image first", R"({"content":[{"type":"image","data":"AA=="},{"type":"text","text":"x"}]})",
       "", ""},
      {"no content", R"({})", "", ""},
      {"empty content", R"({"content":[]})", "", ""},
      {"text that is no text", R"({"content":[{"type":"text","text":5}]})", "", ""},
      {"error flag with text",
       R"({"content":[{"type":"image","data":""},{"type":"text","text":"bad input"}],"isError":true})",
       "bad input"},
      {"error flag without text", R"({"content":[],"isError":true})",
       "mcp tool \"echo\" reported an error"},
      {"error flag false", R"({"content":[{"type":"text","text":"ok"}],"isError":false})", "",
       "ok"},
      {"result that is no object", R"([1])", "unexpected result type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.On("/mcp", Reply::Json(ResultBody(c.result)));
    auto client = NewExternalClient(server.Url("/mcp"), "");
    base::Result<std::string> text =
        client->CallTool(kBackground, "echo", base::json::Value::MakeObject());
    if (c.error.empty()) {
      ASSERT_THAT(text, IsOk());
      EXPECT_EQ(*text, c.text);
    } else {
      ASSERT_THAT(text, Not(IsOk()));
      EXPECT_EQ(text.error().message(), c.error);
    }
  }
}

TEST(ClientTest, ListToolsShapes) {
  struct Case {
    const char* result;
    const char* error;
    size_t count;
  };
  const Case cases[] = {
      {R"({"tools":[{"name":"a"},7,{"name":"b"}],"nextCursor":"c"})", "", 3},
      {R"({"tools":[]})", "", 0},
      {R"({"tools":{}})", "unexpected tools type", 0},
      {R"({})", "unexpected tools type", 0},
      {R"("tools")", "unexpected result type", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    TestServer server;
    server.On("/mcp", Reply::Json(ResultBody(c.result)));
    auto listed = NewExternalClient(server.Url("/mcp"), "")->ListTools(kBackground);
    if (*c.error == '\0') {
      ASSERT_THAT(listed, IsOk());
      EXPECT_EQ(listed->size(), c.count);
    } else {
      ASSERT_THAT(listed, Not(IsOk()));
      EXPECT_EQ(listed.error().message(), c.error);
    }
  }
  // An element that is no object stays in the list as an empty entry.
  TestServer server;
  server.On("/mcp", Reply::Json(ResultBody(R"({"tools":[{"name":"a"},7]})")));
  auto listed = NewExternalClient(server.Url("/mcp"), "")->ListTools(kBackground);
  ASSERT_THAT(listed, IsOk());
  EXPECT_TRUE((*listed)[1].empty());
}

TEST(ClientTest, StalledServerFailsAfterTheShortenedSetupTimeOut) {
  TestServer server;
  server.On("/mcp", Reply::Json(ResultBody("{}")).WithholdHeaders());
  auto setup = NewExternalClient(server.Url("/mcp"), "", {.setup_timeout = 200ms});
  auto init = setup->Initialize(kBackground);
  ASSERT_THAT(init, Not(IsOk()));
  EXPECT_THAT(init.error().message(), StartsWith("http request failed: "));
  EXPECT_TRUE(init.error().IsCanceled()) << init.error().message();
}

TEST(ClientTest, ToolCallsHaveATimeOutOfTheirOwn) {
  TestServer server;
  server.On("/mcp", Reply::Json(ResultBody("{}")).WithholdHeaders());
  auto calls = NewExternalClient(server.Url("/mcp"), "",
                                 {.setup_timeout = 600'000ms, .call_timeout = 200ms});
  auto called = calls->CallTool(kBackground, "slow", base::json::Value());
  ASSERT_THAT(called, Not(IsOk()));
  EXPECT_THAT(called.error().message(), StartsWith("http request failed: "));
  EXPECT_TRUE(called.error().IsCanceled()) << called.error().message();
}

TEST(ClientTest, BodyThatStopsHalfWayFailsWhileReadingIt) {
  TestServer server;
  server.On("/mcp", Reply::EventStream().Send("data: {").Stall());
  auto reading = NewExternalClient(server.Url("/mcp"), "", {.setup_timeout = 1000ms});
  auto listed = reading->ListTools(kBackground);
  ASSERT_THAT(listed, Not(IsOk()));
  EXPECT_THAT(listed.error().message(), StartsWith("failed to read response body: "));
  EXPECT_TRUE(listed.error().IsCanceled()) << listed.error().message();
}

TEST(ClientTest, OversizedBodyFailsWithItsLimit) {
  TestServer server;
  server.On("/mcp", Reply::Json(ResultBody('"' + std::string(5000, 'x') + '"')));
  auto client = NewExternalClient(server.Url("/mcp"), "", {.max_reply_bytes = 1024});
  auto response = client->Initialize(kBackground);
  ASSERT_THAT(response, Not(IsOk()));
  EXPECT_EQ(response.error().message(),
            "failed to read response body: response body exceeds 1024 bytes");
  EXPECT_TRUE(response.error().Is(base::ErrorKind::kTooLarge));
}

TEST(ClientTest, CancelledExecuteReturnsAtOnce) {
  TestServer server;
  server.On("/mcp", Reply::Json(ResultBody("{}")).WithholdHeaders());
  auto tool = NewMCPTool("slow", "", "{}", NewExternalClient(server.Url("/mcp"), ""));
  auto [ctx, cancel] = kBackground.WithCancel();
  std::thread canceller([&, cancel = cancel] {
    ASSERT_TRUE(server.WaitForRequests(1, 10s));
    cancel();
  });
  // The default ten-minute time-out is far away: only the cancellation ends it.
  base::Result<std::string> result = tool->Execute(ctx, "{}");
  canceller.join();
  ASSERT_THAT(result, Not(IsOk()));
  EXPECT_TRUE(result.error().Is(base::ErrorKind::kCanceled)) << result.error().message();
}

TEST(ClientTest, ExecuteReadsArgumentsWithExactNumbers) {
  TestServer server;
  server.On("/mcp", Reply::Json(ResultBody(R"({"content":[{"type":"text","text":"ok"}]})")));
  auto tool = NewMCPTool("sum", "", "{}", NewExternalClient(server.Url("/mcp"), ""));
  struct Case {
    const char* input;
    const char* error;      // empty: succeeds
    const char* arguments;  // as sent
  };
  const Case cases[] = {
      {R"({"a":1.50,"b":98765432109876543210})", "", R"({"a":1.50,"b":98765432109876543210})"},
      {"null", "", "null"},
      {"", "failed to parse tool input: ", ""},
      {"{\"a\":", "failed to parse tool input: ", ""},
      {"[1]", "failed to parse tool input: ", ""},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    base::Result<std::string> result = tool->Execute(kBackground, c.input);
    if (*c.error == '\0') {
      ASSERT_THAT(result, IsOk());
      EXPECT_EQ(*result, "ok");
      auto requests = server.requests();
      ASSERT_EQ(requests.size(), ++sent);
      EXPECT_EQ(
          requests.back().body,
          std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"arguments":)") +
              c.arguments + R"(,"name":"sum"}})");
    } else {
      ASSERT_THAT(result, Not(IsOk()));
      EXPECT_THAT(result.error().message(), StartsWith(c.error));
      EXPECT_EQ(server.request_count(), sent);
    }
  }
}

TEST(ClientTest, NoErrorTextHoldsTheToken) {
  const std::string token = "s3cr3t-token";
  TestServer server;
  server.On("/reset/api/mcp", Reply::Json("{}").ResetBeforeHeaders());
  server.On("/stall/api/mcp", Reply::Json("{}").WithholdHeaders());
  server.On("/closed/api/mcp", Reply::Json("{}").CloseBeforeHeaders());
  const std::string addresses[] = {
      "http://127.0.0.1:" + std::to_string(ClosedPort()),
      server.Url("/reset"),
      server.Url("/stall"),
      server.Url("/closed"),
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    auto client = NewClient(address, token, {.setup_timeout = 300ms});
    tools::Registry registry;
    auto synced = SyncSystemTools(kBackground, *client, registry, {});
    ASSERT_THAT(synced, Not(IsOk()));
    EXPECT_THAT(synced.error().message(),
                StartsWith("mcp initialize failed: http request failed: "));
    for (const base::Error* e = &synced.error(); e != nullptr; e = e->cause()) {
      EXPECT_THAT(e->message(), Not(HasSubstr("s3cr3t"))) << e->message();
      EXPECT_THAT(e->message(), Not(HasSubstr("token="))) << e->message();
    }
  }
}

TEST(ClientTest, TokenWithALineBreakSendsNothing) {
  TestServer server;
  server.On("/mcp", Reply::Json(ResultBody("{}")));
  auto init = NewExternalClient(server.Url("/mcp"), "a\r\nX-Evil: 1")->Initialize(kBackground);
  ASSERT_THAT(init, Not(IsOk()));
  EXPECT_EQ(init.error().message(),
            "failed to build request: invalid header field value for \"Authorization\"");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(ClientTest, AddressThatIsNoHttpUrlSendsNothing) {
  for (const char* address : {"", "ftp://h/mcp", "127.0.0.1:8080/mcp"}) {
    SCOPED_TRACE(address);
    auto init = NewExternalClient(address, "tok")->Initialize(kBackground);
    ASSERT_THAT(init, Not(IsOk()));
    EXPECT_THAT(init.error().message(), StartsWith("failed to build request: "));
  }
}

TEST(ClientTest, RedirectsFollowedWithinTheOriginOnly) {
  TestServer other;
  other.On("/mcp", Reply::Json(ResultBody("{}")));
  TestServer server;
  server.On("/moved", Reply(307).Header("Location", "/mcp"));
  server.On("/mcp", Reply::Json(ResultBody(R"({"here":true})")));
  server.On("/away", Reply(307).Header("Location", other.Url("/mcp")));

  auto moved = NewExternalClient(server.Url("/moved"), "tok")->Initialize(kBackground);
  ASSERT_THAT(moved, IsOk());
  EXPECT_EQ(*moved->result, *base::json::Parse(R"({"here":true})"));
  EXPECT_EQ(server.requests("/mcp").at(0).Header("Authorization"), "Bearer tok");

  auto away = NewExternalClient(server.Url("/away"), "tok")->Initialize(kBackground);
  ASSERT_THAT(away, Not(IsOk()));
  EXPECT_THAT(away.error().message(), StartsWith("http request failed: "));
  EXPECT_THAT(away.error().message(), HasSubstr("redirect to another origin refused"));
  EXPECT_EQ(other.request_count(), 0u);
}

}  // namespace
}  // namespace desktop::tools::mcp
