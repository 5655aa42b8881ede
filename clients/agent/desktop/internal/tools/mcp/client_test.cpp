/*
 * Drives the client against a scripted HTTP server on the loopback interface: a test sets the
 * reply for a path, makes a call, then checks the returned value or error text and, where the wire
 * format matters, the requests the server recorded. Request ids start at 1 in each client and
 * recorded requests pile up in a server, so tables that check ids or counts either build both
 * afresh for a case or keep a running count. Error texts are compared literally, in full or by
 * their beginning, so rewording one in the client fails here. Tests with a stalled server shorten
 * the limits in ClientOptions or cancel the context, as nothing else would end the call soon.
 */
#include "clients/agent/desktop/internal/tools/mcp/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/loopback_port.h"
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

// The parent context of the calls here. Time limits come from ClientOptions, and the one test that
// cancels derives its own context from this one.
const base::Context kBackground = base::Context::Background();

// A loopback port nothing listens on.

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
    // base_url() returns a reference into the client. The temporary shared_ptr lives until the
    // comparison is done, so the reference must not be kept past this statement.
    EXPECT_EQ(NewClient(c.address, "t")->base_url(), c.platform);
    EXPECT_EQ(NewExternalClient(c.address, "t")->base_url(), c.external);
  }
}

// Pins the exact bytes sent. The trailing "/" on the address also runs through the stripping rule,
// as the reply is registered for "/api/mcp" only.
TEST(ClientTest, RequestBytesAndHeadersAsReceived) {
  TestServer server;
  server.On("/api/mcp", Reply::Json(ResultBody("{}")));
  auto client = NewClient(server.Url() + "/", "tok");
  ASSERT_THAT(client->Initialize(kBackground), IsOk());
  // The arguments are chosen to show any rewriting: the keys are out of order, 1.50 has a trailing
  // zero that a double would lose, and 12345678901234567890 is above the largest int64_t
  // (9223372036854775807) and has no exact double.
  ASSERT_TRUE(client
                  ->CallTool(kBackground, "t<1>",
                             *base::json::Parse(R"({"z":1.50,"a":[12345678901234567890]})"))
                  .has_value());

  auto requests = server.requests();
  // Initialize makes two posts, the request and its notification, and the tool call makes the
  // third. The notification uses up no id, which is why the call below has id 2 and not 3.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body,
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},)"
            R"("clientInfo":{"name":"zendro-velmora","version":"1.0.0"},)"
            R"("protocolVersion":"2025-06-18"}})");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("Accept"), "application/json, text/event-stream");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok");
  EXPECT_FALSE(requests[0].HasHeader("Mcp-Session-Id"));
  EXPECT_EQ(requests[1].body, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(requests[2].body,
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":)"
            R"({"arguments":{"a":[12345678901234567890],"z":1.50},"name":"t\u003c1\u003e"}})");
}

TEST(ClientTest, TokenIsPercentEncodedInThePlatformQueryAndNeverInAnExternalAddress) {
  TestServer server;
  server.On("/api/mcp", Reply::Json(ResultBody("{}")));
  server.On("/mcp", Reply::Json(ResultBody("{}")));
  // Holds the characters that would break a query if sent raw: "&" and "=" split parameters, and
  // "+" reads as a space. The last letter is outside ASCII, to show that its UTF-8 bytes are
  // encoded one by one.
  const std::string token = "a b+c/&=?é";
  ASSERT_THAT(NewClient(server.Url(), token)->Initialize(kBackground), IsOk());
  ASSERT_THAT(NewExternalClient(server.Url("/mcp/"), token)->Initialize(kBackground), IsOk());
  ASSERT_THAT(NewExternalClient(server.Url("/mcp"), "")->Initialize(kBackground), IsOk());

  // Each initialize is followed by its notification.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 6u);
  // Keeps the three initialize requests, at even positions, and drops the notification after each.
  requests = {requests[0], requests[2], requests[4]};
  EXPECT_EQ(requests[0].path, "/api/mcp");
  // A space becomes "+", so the real "+" has to become %2B to stay distinct; the accented letter
  // becomes its two bytes, %C3%A9. The Authorization header carries the same token unencoded.
  EXPECT_EQ(requests[0].query, "token=a+b%2Bc%2F%26%3D%3F%C3%A9");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer " + token);
  EXPECT_EQ(requests[1].path, "/mcp");
  EXPECT_EQ(requests[1].query, "");
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer " + token);
  EXPECT_EQ(requests[2].query, "");
  // An empty token leaves the header out altogether instead of sending "Bearer" with nothing after
  // it.
  EXPECT_FALSE(requests[2].HasHeader("Authorization"));
}

// The handshake: initialize without session or version, then the
// initialized notification and every later request with both.
TEST(ClientTest, HandshakeAnnouncesInitializedAndSendsTheAgreedVersion) {
  // The second version differs from the one the client asks for, so it shows that later requests
  // carry the version from the reply and not the client's own constant.
  for (const char* version : {"2025-06-18", "2025-03-26"}) {
    SCOPED_TRACE(version);
    TestServer server;
    testing::ServeMethods(
        server, "/mcp",
        {{"initialize",
          Reply::Json(ResultBody(std::string(R"({"protocolVersion":")") + version + "\"}"))
              .Header("Mcp-Session-Id", "s1")},
         {"tools/list", Reply::Json(ResultBody(R"({"tools":[]})"))}});
    auto client = NewExternalClient(server.Url("/mcp"), "");
    ASSERT_THAT(client->Initialize(kBackground), IsOk());
    ASSERT_THAT(client->ListTools(kBackground), IsOk());

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(testing::MethodOf(requests[0]), "initialize");
    EXPECT_FALSE(requests[0].HasHeader("Mcp-Session-Id"));
    // No version is agreed yet at this point, so the header is left out; the client's wish travels
    // in the body instead.
    EXPECT_FALSE(requests[0].HasHeader("MCP-Protocol-Version"));
    EXPECT_EQ(requests[1].body, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    for (size_t i : {1u, 2u}) {
      EXPECT_EQ(requests[i].Header("Mcp-Session-Id"), "s1");
      EXPECT_EQ(requests[i].Header("MCP-Protocol-Version"), version);
    }
    EXPECT_EQ(testing::MethodOf(requests[2]), "tools/list");
  }
}

// A server that lost the session answers 404 to its id: the client starts a
// new session and sends the request once more, once.
TEST(ClientTest, LostSessionIsRenewedAndTheRequestSentAgainOnce) {
  struct Case {
    const char* name;
    bool stateless;     // the server hands out no session id
    bool lost_again;    // the renewed session is lost at once too
    std::string error;  // empty: the second listing succeeds
    size_t initializes;
  };
  // Traced for "renewed": listing 1 works under s1, listing 2 under s1 gets 404, the client
  // initializes and gets s2, and listing 3 under s2 works. In "lost again" listing 3 gets 404 too
  // and the error is returned, so there are still 2 initializes. Without a session id a 404 is an
  // ordinary error and nothing is renewed.
  const Case cases[] = {
      {"renewed", false, false, "", 2},
      {"lost again", false, true, "mcp tools/list failed: HTTP 404: session gone", 2},
      {"404 without a session", true, false, "mcp tools/list failed: HTTP 404: session gone", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    // Guards the two counters, which the handler changes while serving requests.
    std::mutex mu;
    int sessions = 0;
    int lists = 0;
    server.Handle("/mcp", [&](const base::testing::RecordedRequest& r) {
      std::lock_guard lock(mu);
      const std::string method = testing::MethodOf(r);
      if (method == "initialize") {
        Reply reply = Reply::Json(ResultBody(testing::kInitializeResult));
        // Numbers the sessions s1, s2 and so on, so that the handler can tell a request with the
        // old id from one sent after the renewal.
        ++sessions;
        if (!c.stateless) reply.Header("Mcp-Session-Id", "s" + std::to_string(sessions));
        return reply;
      }
      // Answered before the listing counter moves; otherwise the "initialized" notification would
      // count as a listing and the first real one could be refused.
      if (method.starts_with("notifications/")) return Reply(202);
      ++lists;
      // The first listing works; then the server forgets every session.
      const bool lost =
          lists > 1 && (c.lost_again || c.stateless || r.Header("Mcp-Session-Id") == "s1");
      if (lost) return Reply::Text("session gone", 404);
      return Reply::Json(ResultBody(R"({"tools":[{"name":"a"}]})"));
    });
    auto client = NewExternalClient(server.Url("/mcp"), "");
    ASSERT_THAT(client->Initialize(kBackground), IsOk());
    ASSERT_THAT(client->ListTools(kBackground), IsOk());
    auto again = client->ListTools(kBackground);
    if (c.error.empty()) {
      ASSERT_THAT(again, IsOk());
      // The renewed id has to replace the old one in the client, or each later call would run into
      // 404 first.
      EXPECT_EQ(client->session_id(), "s2");
    } else {
      ASSERT_THAT(again, Not(IsOk()));
      EXPECT_EQ(again.error().message(), c.error);
    }
    size_t initializes = 0;
    for (const auto& r : server.requests()) {
      if (testing::MethodOf(r) != "initialize") continue;
      ++initializes;
      // Holds for the renewal as well: sending the dead id with it would ask the server for the
      // very session it has forgotten.
      EXPECT_FALSE(r.HasHeader("Mcp-Session-Id"));
    }
    EXPECT_EQ(initializes, c.initializes);
  }
}

// Replies a conforming server may never send, and what a call makes of them.
TEST(ClientTest, ReplyEdgeCases) {
  // One complete response with a note of 400 characters. A case below sends it as two events,
  // which have to be parsed apart, as the two texts joined are not valid JSON.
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
  // What decides is whether the body holds a JSON-RPC response: with one, neither a 500 status nor
  // a wrong content type fails the call. Without one, the error is built from status and body:
  // white space is trimmed, so " \n" counts as empty, and 500 letters are cut to 300 and an
  // ellipsis. With status 200 the decoder's complaint is added.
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
      {"two responses in one stream: the call's is the first",
       Reply::EventStream().Data(two_messages).Data(two_messages), "tools/list", "",
       R"({"note":")" + std::string(400, 'n') + R"("})"},
      {"a stream that ends without the response",
       Reply::EventStream().Data(R"({"jsonrpc":"2.0","method":"notifications/message"})"),
       "tools/list", "mcp tools/list failed: status=200 body=\"data: {"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.On("/mcp", c.reply);
    auto client = NewExternalClient(server.Url("/mcp"), "tok");
    // Call works without Initialize before it. As the first request of a new client it gets id 1,
    // the id written into the replies above.
    base::Result<MCPResponse> response = client->Call(kBackground, c.method, "{}");
    if (c.error.empty()) {
      ASSERT_THAT(response, IsOk());
      ASSERT_TRUE(response->result.has_value());
      // Compares parsed values, so the spacing and layout of the reply text do not matter.
      EXPECT_EQ(*response->result, *base::json::Parse(c.result));
    } else {
      ASSERT_THAT(response, Not(IsOk()));
      // Only the beginning is compared, as the expected text of the last case stops inside the
      // quoted body.
      EXPECT_THAT(response.error().message(), StartsWith(c.error));
    }
  }
}

TEST(ClientTest, CallToolResultText) {
  struct Case {
    const char* name;
    std::string result;
    // Empty: succeeds with `text`.
    std::string error;
    std::string text = "";
  };
  // Content items are joined by a line break, and an image is replaced by a short note with its
  // decoded size: "AA==" is 1 byte. Missing or empty content is a success with empty text. With
  // isError the same joined text becomes the error, and only when it is empty does the message
  // name the tool.
  const Case cases[] = {
      {"every item", R"({"content":[{"type":"text","text":"hi"},{"type":"text","text":"x"}]})", "",
       "hi\nx"},
      {"image first",
       R"({"content":[{"type":"image","mimeType":"image/png","data":"AA=="},{"type":"text","text":"x"}]})",
       "", "[image: image/png, 1 B]\nx"},
      {"no content", R"({})", "", ""},
      {"empty content", R"({"content":[]})", "", ""},
      {"error flag with texts",
       R"({"content":[{"type":"text","text":"bad input"},{"type":"text","text":"use a number"}],)"
       R"("isError":true})",
       "bad input\nuse a number"},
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
    // The name "echo" matters to the case whose error text has to quote it.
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
  // The element 7 is counted, hence 3 and not 2. An empty "nextCursor" ends the listing like a
  // missing one; if it were followed, this server would give the same page again. A missing
  // "tools" is an error, while an empty array is a valid list of none.
  const Case cases[] = {
      {R"({"tools":[{"name":"a"},7,{"name":"b"}],"nextCursor":""})", "", 3},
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
  // Keeping the empty entry leaves the positions of the tools after it unchanged, so callers have
  // to expect entries without a name.
  EXPECT_TRUE((*listed)[1].empty());
}

// Pages follow one another while the server hands out a cursor; a cursor
// that comes round again would page for ever.
TEST(ClientTest, ListToolsFollowsEveryPage) {
  struct Case {
    const char* name;
    std::vector<std::string> pages;  // results in turn
    std::string error;               // empty: lists `names`
    std::vector<std::string> names;
    std::vector<std::string> params;  // as sent
  };
  // In the second case the reply to cursor "p2" names "p2" again, and the listing fails there
  // instead of asking a third time. In the third case the good first page is dropped with the bad
  // second one: the caller gets the whole list or an error, not a part.
  const Case cases[] = {
      {"three pages",
       {R"({"tools":[{"name":"a"},{"name":"b"}],"nextCursor":"p2"})",
        R"({"tools":[{"name":"c"},{"name":"d"}],"nextCursor":"p3"})",
        R"({"tools":[{"name":"e"}]})"},
       "",
       {"a", "b", "c", "d", "e"},
       {"{}", R"({"cursor":"p2"})", R"({"cursor":"p3"})"}},
      {"a cursor that comes round again",
       {R"({"tools":[{"name":"a"}],"nextCursor":"p2"})",
        R"({"tools":[{"name":"b"}],"nextCursor":"p2"})"},
       "mcp tools/list failed: the cursor \"p2\" came round again"},
      {"a bad later page",
       {R"({"tools":[{"name":"a"}],"nextCursor":"p2"})", R"({"tools":7})"},
       "unexpected tools type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    std::vector<Reply> replies;
    for (const std::string& page : c.pages) replies.push_back(Reply::Json(ResultBody(page)));
    // Given a list, the server answers successive requests with successive replies, so the order
    // of the pages is the order of the requests.
    server.On("/mcp", replies);
    auto listed = NewExternalClient(server.Url("/mcp"), "")->ListTools(kBackground);
    if (!c.error.empty()) {
      ASSERT_THAT(listed, Not(IsOk()));
      EXPECT_EQ(listed.error().message(), c.error);
      continue;
    }
    ASSERT_THAT(listed, IsOk());
    std::vector<std::string> names;
    for (const auto& tool : *listed) names.push_back(tool.Find("name")->AsString());
    EXPECT_EQ(names, c.names);
    std::vector<std::string> params;
    for (const auto& r : server.requests()) {
      params.push_back(
          base::json::Write(*base::json::Parse(r.body)->Find("params"), base::json::kCompact));
    }
    // The first request has empty params and no cursor; each later one repeats the cursor of the
    // page before it.
    EXPECT_EQ(params, c.params);
  }
}

TEST(ClientTest, StalledServerFailsAfterTheShortenedSetupTimeOut) {
  TestServer server;
  // With the headers held back the client is still waiting for the reply to begin, so the failure
  // is reported by the request step and not by the step that reads the body.
  server.On("/mcp", Reply::Json(ResultBody("{}")).WithholdHeaders());
  auto setup = NewExternalClient(server.Url("/mcp"), "", {.setup_timeout = 200ms});
  auto init = setup->Initialize(kBackground);
  ASSERT_THAT(init, Not(IsOk()));
  EXPECT_THAT(init.error().message(), StartsWith("http request failed: "));
  // IsCanceled holds for an expired time limit too, so it does not tell a time-out from a
  // cancellation by the user.
  EXPECT_TRUE(init.error().IsCanceled()) << init.error().message();
}

// A server that accepts notifications and never answers a tool call.
void ServeStalledCalls(TestServer& server) {
  testing::ServeMethods(server, "/mcp",
                        {{"tools/call", Reply::Json(ResultBody("{}")).WithholdHeaders()}});
}

// The "params" of the cancellation notices `server` received.
std::vector<std::string> CancelNotices(const TestServer& server) {
  std::vector<std::string> notices;
  for (const auto& r : server.requests()) {
    if (testing::MethodOf(r) != "notifications/cancelled") continue;
    // A notification must not carry an id, as an id would make it a request that expects an
    // answer.
    EXPECT_EQ(base::json::Parse(r.body)->Find("id"), nullptr) << r.body;
    notices.push_back(
        base::json::Write(*base::json::Parse(r.body)->Find("params"), base::json::kCompact));
  }
  return notices;
}

TEST(ClientTest, ToolCallsHaveATimeOutOfTheirOwnAndTellTheServer) {
  TestServer server;
  ServeStalledCalls(server);
  // The setup limit is set to ten minutes so that only the call limit can end the call after 200
  // ms; if tools/call used the setup limit, the test would hang.
  auto calls = NewExternalClient(server.Url("/mcp"), "",
                                 {.setup_timeout = 600'000ms, .call_timeout = 200ms});
  auto called = calls->CallTool(kBackground, "slow", base::json::Value());
  ASSERT_THAT(called, Not(IsOk()));
  EXPECT_THAT(called.error().message(), StartsWith("http request failed: "));
  EXPECT_TRUE(called.error().IsCanceled()) << called.error().message();
  // The notice can be checked at once because the call returns only after trying to send it. The
  // id is 1, as this client sent nothing before the call.
  EXPECT_THAT(CancelNotices(server),
              ::testing::ElementsAre(R"({"reason":"the call timed out","requestId":1})"));
}

TEST(ClientTest, BodyThatStopsHalfWayFailsWhileReadingIt) {
  TestServer server;
  // Headers and the start of an event arrive, then nothing. The request step has therefore
  // succeeded, and the time limit strikes while the body is read, which gives a different error
  // text.
  server.On("/mcp", Reply::EventStream().Send("data: {").Stall());
  // The cancellation notice goes to the same path and meets the same stalled reply, so its own
  // short limit keeps the test from waiting the default 2 seconds more.
  auto reading = NewExternalClient(server.Url("/mcp"), "",
                                   {.setup_timeout = 1000ms, .cancel_notice_timeout = 100ms});
  auto listed = reading->ListTools(kBackground);
  ASSERT_THAT(listed, Not(IsOk()));
  EXPECT_THAT(listed.error().message(), StartsWith("failed to read response body: "));
  EXPECT_TRUE(listed.error().IsCanceled()) << listed.error().message();
}

TEST(ClientTest, OversizedBodyFailsWithItsLimit) {
  TestServer server;
  // 5000 letters in quotes are far above the limit of 1024 bytes set below, so the reply is
  // refused for its size before its content is looked at.
  server.On("/mcp", Reply::Json(ResultBody('"' + std::string(5000, 'x') + '"')));
  auto client = NewExternalClient(server.Url("/mcp"), "", {.max_reply_bytes = 1024});
  auto response = client->Initialize(kBackground);
  ASSERT_THAT(response, Not(IsOk()));
  EXPECT_EQ(response.error().message(),
            "failed to read response body: response body exceeds 1024 bytes");
  EXPECT_TRUE(response.error().Is(base::ErrorKind::kTooLarge));
}

TEST(ClientTest, CancelledExecuteReturnsAtOnceAndTellsTheServer) {
  TestServer server;
  ServeStalledCalls(server);
  auto tool = NewMCPTool("slow", "", "{}", NewExternalClient(server.Url("/mcp"), ""));
  auto [ctx, cancel] = kBackground.WithCancel();
  std::thread canceller([&, cancel = cancel] {
    // Waits until the request has arrived, as the server is told only about a call that was
    // already sent. Cancelling earlier could end the call with no notice to check.
    ASSERT_TRUE(server.WaitForRequests(1, 10s));
    cancel();
  });
  // The default ten-minute time-out is far away: only the cancellation ends it.
  base::Result<std::string> result = tool->Execute(ctx, "{}");
  // Joined before the first assertion on the result: a failing ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the whole program.
  canceller.join();
  ASSERT_THAT(result, Not(IsOk()));
  EXPECT_TRUE(result.error().Is(base::ErrorKind::kCanceled)) << result.error().message();
  // The reason differs from the one sent for a time-out, so the server can tell the two apart.
  EXPECT_THAT(CancelNotices(server),
              ::testing::ElementsAre(R"({"reason":"the user cancelled the call","requestId":1})"));
}

// What servers do that the SDK's server does not: each fails the call with
// a clear error, never a hang.
TEST(ClientTest, BrokenServers) {
  const std::string notification =
      R"({"jsonrpc":"2.0","method":"notifications/message","params":{"data":")" +
      std::string(1000, 'x') + R"("}})";
  // 100 events of more than 1000 bytes each exceed the limit of 65536 bytes used below, though no
  // single event does. This shows that the limit counts the whole stream. The stall keeps the
  // connection open, so the end of the stream cannot be what stops the reading.
  Reply endless = Reply::EventStream();
  for (int i = 0; i < 100; ++i) endless.Data(notification);
  endless.Stall();
  struct Case {
    const char* name;
    Reply reply;      // to every request
    bool initialize;  // else tools/list
    std::string error;
    std::optional<base::ErrorKind> kind;
  };
  const Case cases[] = {
      {"protocol version 1999-01-01",
       Reply::Json(ResultBody(R"({"protocolVersion":"1999-01-01"})")), true,
       "mcp server answered protocol version \"1999-01-01\", which this client does not speak "
       "(it asked for \"2025-06-18\")"},
      {"connection dropped mid-stream",
       Reply::EventStream().Data(notification).Send("data: {\"jsonrpc\":").Close(), false,
       "failed to read response body: "},
      {"endless stream of notifications", endless, false,
       "failed to read response body: response body exceeds 65536 bytes",
       base::ErrorKind::kTooLarge},
      {"HTML instead of JSON", Reply::Text("<html>oops</html>"), false,
       "mcp tools/list failed: status=200 body=\"<html>oops</html>\" decode: no JSON-RPC payload"},
      {"cut JSON", Reply::Json(R"({"jsonrpc":"2.0","id":1,"res)"), false,
       "mcp tools/list failed: status=200 body="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.On("/mcp", c.reply);
    // The same reply answers every request, the cancellation notices included, so a short notice
    // limit keeps a stalled stream from delaying the return.
    auto client = NewExternalClient(server.Url("/mcp"), "",
                                    {.max_reply_bytes = 64 * 1024, .cancel_notice_timeout = 100ms});
    std::optional<base::Error> error;
    if (c.initialize) {
      if (auto init = client->Initialize(kBackground); !init) error = init.error();
    } else if (auto listed = client->ListTools(kBackground); !listed) {
      error = listed.error();
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(error->message(), StartsWith(c.error));
    // The kind is checked only where a case sets one; the others are told apart by their text.
    if (c.kind) {
      EXPECT_TRUE(error->Is(*c.kind)) << error->message();
    }
    // A refused server is not told it was initialized.
    if (c.initialize) {
      EXPECT_EQ(server.request_count(), 1u);
    }
  }
}

// Requests the server sends during a call are answered on the side: a ping
// with an empty result, anything else with method-not-found.
TEST(ClientTest, ServerRequestsDuringACallAreAnswered) {
  TestServer server;
  // One id is a string and the other a number, as JSON-RPC allows both and an answer has to repeat
  // the id in its own type. The third message has no id, so it gets no answer.
  testing::ServeMethods(
      server, "/mcp",
      {{"tools/call",
        Reply::EventStream()
            .Data(R"({"jsonrpc":"2.0","id":"p1","method":"ping"})")
            .Data(R"({"jsonrpc":"2.0","id":8,"method":"sampling/createMessage","params":{}})")
            .Data(R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})")
            .Data(ResultBody(R"({"content":[{"type":"text","text":"done"}]})"))}});
  auto client = NewExternalClient(server.Url("/mcp"), "");
  auto text = client->CallTool(kBackground, "t", base::json::Value::MakeObject());
  ASSERT_THAT(text, IsOk());
  EXPECT_EQ(*text, "done");
  std::vector<std::string> answers;
  for (const auto& r : server.requests()) {
    // An answer has an id but no method, which separates it from the client's own requests and
    // notifications.
    if (testing::MethodOf(r).empty() && !r.body.empty()) answers.push_back(r.body);
  }
  EXPECT_THAT(
      answers,
      ::testing::ElementsAre(
          R"({"jsonrpc":"2.0","id":"p1","result":{}})",
          R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"Method not found"}})"));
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
  // The second number exceeds even the largest uint64_t (18446744073709551615), so it survives
  // only if its digits are kept as text. A literal null is accepted and passed on as null, while
  // empty input, cut JSON and an array are refused before anything is sent.
  const Case cases[] = {
      {R"({"a":1.50,"b":98765432109876543210})", "", R"({"a":1.50,"b":98765432109876543210})"},
      {"null", "", "null"},
      {"", "failed to parse tool input: ", ""},
      {"{\"a\":", "failed to parse tool input: ", ""},
      {"[1]", "failed to parse tool input: ", ""},
  };
  // Counts the requests sent so far. The cases share one client, so it is also the id expected in
  // the next body: 1 for the first case, 2 for "null".
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    base::Result<std::string> result = tool->Execute(kBackground, c.input);
    if (*c.error == '\0') {
      ASSERT_THAT(result, IsOk());
      EXPECT_EQ(*result, "ok");
      auto requests = server.requests();
      ASSERT_EQ(requests.size(), ++sent);
      EXPECT_EQ(requests.back().body, R"({"jsonrpc":"2.0","id":)" + std::to_string(sent) +
                                          R"(,"method":"tools/call","params":{"arguments":)" +
                                          c.arguments + R"(,"name":"sum"}})");
    } else {
      ASSERT_THAT(result, Not(IsOk()));
      EXPECT_THAT(result.error().message(), StartsWith(c.error));
      // An input that does not parse must leave the count unchanged.
      EXPECT_EQ(server.request_count(), sent);
    }
  }
}

// Uses the platform client, as it is the one that puts the token into the address, where a
// transport error could quote it.
TEST(ClientTest, NoErrorTextHoldsTheToken) {
  const std::string token = "s3cr3t-token";
  TestServer server;
  server.On("/reset/api/mcp", Reply::Json("{}").ResetBeforeHeaders());
  server.On("/stall/api/mcp", Reply::Json("{}").WithholdHeaders());
  server.On("/closed/api/mcp", Reply::Json("{}").CloseBeforeHeaders());
  // Four ways to fail before any reply arrives: connection refused, reset, no headers until the
  // limit, and closed. The client appends "/api/mcp" to each address, which is why the replies
  // above are registered under the longer paths.
  const std::string addresses[] = {
      "http://127.0.0.1:" + std::to_string(base::testing::UnusedLoopbackPort()),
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
    // Follows the chain of causes to its end, as the outer message may be free of the token while
    // an inner one still quotes the address.
    for (const base::Error* e = &synced.error(); e != nullptr; e = e->cause()) {
      EXPECT_THAT(e->message(), Not(HasSubstr("s3cr3t"))) << e->message();
      // Looks for the parameter name as well, which would show up even if the token were quoted in
      // encoded or shortened form.
      EXPECT_THAT(e->message(), Not(HasSubstr("token="))) << e->message();
    }
  }
}

TEST(ClientTest, TokenWithALineBreakSendsNothing) {
  TestServer server;
  server.On("/mcp", Reply::Json(ResultBody("{}")));
  // Sent as it is, the line break would end the Authorization field and the rest would be read as
  // a header of its own. The value is refused while the request is built, and the error names the
  // field but not its value.
  auto init = NewExternalClient(server.Url("/mcp"), "a\r\nX-Evil: 1")->Initialize(kBackground);
  ASSERT_THAT(init, Not(IsOk()));
  EXPECT_EQ(init.error().message(),
            "failed to build request: invalid header field value for \"Authorization\"");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(ClientTest, AddressThatIsNoHttpUrlSendsNothing) {
  // An empty address, another scheme and a missing scheme all fail while the request is built, so
  // no connection is tried. The constructors accept such an address, and the error first shows at
  // the first call.
  for (const char* address : {"", "ftp://h/mcp", "127.0.0.1:8080/mcp"}) {
    SCOPED_TRACE(address);
    auto init = NewExternalClient(address, "tok")->Initialize(kBackground);
    ASSERT_THAT(init, Not(IsOk()));
    EXPECT_THAT(init.error().message(), StartsWith("failed to build request: "));
  }
}

TEST(ClientTest, RedirectsFollowedWithinTheOriginOnly) {
  // A second server listens on another port, which makes it another origin although the host is
  // the same.
  TestServer other;
  other.On("/mcp", Reply::Json(ResultBody("{}")));
  TestServer server;
  // Status 307 keeps the method and the body, so the JSON-RPC message is posted again to the new
  // address.
  server.On("/moved", Reply(307).Header("Location", "/mcp"));
  server.On("/mcp", Reply::Json(ResultBody(R"({"here":true})")));
  server.On("/away", Reply(307).Header("Location", other.Url("/mcp")));

  auto moved = NewExternalClient(server.Url("/moved"), "tok")->Initialize(kBackground);
  ASSERT_THAT(moved, IsOk());
  EXPECT_EQ(*moved->result, *base::json::Parse(R"({"here":true})"));
  // Within one origin the token goes along with the redirected request.
  EXPECT_EQ(server.requests("/mcp").at(0).Header("Authorization"), "Bearer tok");

  auto away = NewExternalClient(server.Url("/away"), "tok")->Initialize(kBackground);
  ASSERT_THAT(away, Not(IsOk()));
  EXPECT_THAT(away.error().message(), StartsWith("http request failed: "));
  EXPECT_THAT(away.error().message(), HasSubstr("redirect to another origin refused"));
  // The redirect is refused before the other server is contacted, so neither the token nor the
  // message reaches it.
  EXPECT_EQ(other.request_count(), 0u);
}

}  // namespace
}  // namespace desktop::tools::mcp
