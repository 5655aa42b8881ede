/*
 * Exercises QuestionClient over real HTTP against a local TestServer. A test scripts a reply for a
 * path, sends a request through a client pointed at that server, and then checks the result
 * together with what the server recorded. Between them the tests cover the bytes sent, the reading
 * of replies, and the ways an exchange can fail. Request counts are checked as well, because a
 * request must be sent once or, without usable credentials, not at all.
 */
#include "clients/agent/desktop/internal/tools/platform/question_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/json/reader.h"
#include "base/testing/test_server.h"

namespace desktop::tools {
namespace {

using base::testing::Reply;
using base::testing::TestServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// The credentials stay fixed for the client's life. The five-second limit, shorter than the
// client's default, keeps a stuck exchange from holding up the run.
std::shared_ptr<QuestionClient> ClientFor(std::string base, std::string token = "tok",
                                          QuestionClientOptions options = {.timeout = 5s}) {
  return NewQuestionClient(
      [base = std::move(base), token = std::move(token)] {
        return PlatformCredentials{base, token};
      },
      options);
}

// The parse result is dereferenced unchecked, so the text must be valid JSON.
base::json::Value Payload(std::string_view json) { return *base::json::Parse(json); }

TEST(QuestionClientTest, MissingCredentialsSendNothing) {
  TestServer server;
  server.On("/api/v1/x", Reply::Json(R"({"code":0,"data":1})"));
  // Each credential is left out alone and then both together, so a check of only one of them would
  // fail.
  for (auto [base, token] : std::vector<std::pair<std::string, std::string>>{
           {server.Url(), ""}, {"", "tok"}, {"", ""}}) {
    auto client = ClientFor(base, token);
    auto posted = client->Post(base::Context::Background(), "/v1/x", Payload("{}"));
    ASSERT_FALSE(posted);
    // Compared with the literal text here and with the constant below, so a change to the
    // constant's wording is noticed.
    EXPECT_EQ(posted.error().message(), "backend credentials not set — log in to Zendro first");
    auto got = client->Get(base::Context::Background(), "/v1/x");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), kNoCredentialsMessage);
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(QuestionClientTest, PostSendsSortedExactJsonWithBearerAndReturnsDataBytes) {
  TestServer server;
  const std::string data = "{ \"b\" : 1.50,\n \"a\":[1, 2], \"s\":\"\\u003c\" }";
  server.On("/api/v1/question/list",
            Reply::Json(R"({"code":0,"message":"ok","data":)" + data + "}"));
  // The address already ends in "/api" with extra slashes; the recorded path must still hold a
  // single "/api".
  auto client = ClientFor(server.Url() + "/api///");
  auto result =
      client->Post(base::Context::Background(), "/v1/question/list",
                   Payload(R"({"z":1,"id":12345678901234567890123,"score":1.50,"t":"<&>"})"));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, data);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/v1/question/list");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"id":12345678901234567890123,"score":1.50,"t":"\u003c\u0026\u003e","z":1})");
  EXPECT_FALSE(requests[0].HasHeader("User-Agent"));
}

TEST(QuestionClientTest, GetSendsNoBodyAndNoContentType) {
  TestServer server;
  server.On("/api/v1/user", Reply::Json(R"({"code":0,"data":{"id":7}})"));
  // Here the address ends in a plain "/api", while most tests pass it without one; both must lead
  // to the same path.
  auto client = ClientFor(server.Url() + "/api");
  auto result = client->Get(base::Context::Background(), "/v1/user");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, R"({"id":7})");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/v1/user");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_FALSE(requests[0].HasHeader("Content-Type"));
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok");
}

// `prefix` is for errors that end in the JSON reader's own message, whose wording these tests do
// not fix.
struct ReplyCase {
  std::string name;
  int status;
  std::string body;
  bool ok;
  std::string want;  // the data on success, the error text (or its start) otherwise
  bool prefix = false;
};

TEST(QuestionClientTest, JudgesEveryReplyShape) {
  // A body of null counts as an envelope with code 0 and no data. Missing data gives an empty
  // text, but null data gives "null". A message that is blank after trimming is replaced by "HTTP
  // <status>". With an empty body at 503, the text keeps the space after the colon, since only the
  // body is trimmed.
  const std::vector<ReplyCase> cases = {
      {"success object", 200, R"({"code":0,"data":{"x":1}})", true, R"({"x":1})"},
      {"success without data", 200, R"({"code":0,"message":"ok"})", true, ""},
      {"success with null data", 200, R"({"code":0,"data":null})", true, "null"},
      {"body null", 200, "null", true, ""},
      {"keys in any case", 200, R"({"Code":0,"DATA":[1]})", true, "[1]"},
      {"repeated data keeps the last", 200, R"({"data":1,"code":0,"data":2})", true, "2"},
      {"refusal with padded message", 200, R"({"code":5,"message":"  题目不存在  "})", false,
       "题目不存在"},
      {"refusal without message", 200, R"({"code":5})", false, "HTTP 200"},
      {"refusal with blank message", 200, R"({"code":5,"message":" \n"})", false, "HTTP 200"},
      {"error status with code 0", 500, R"({"code":0})", false, "HTTP 500"},
      {"error status with message", 403, R"({"code":403,"message":"forbidden"})", false,
       "forbidden"},
      {"error status with html", 502, "\n<html>bad gateway</html>\n", false,
       "HTTP 502: <html>bad gateway</html>"},
      {"error status with empty body", 503, "", false, "HTTP 503: "},
      {"success status with text", 200, "not json", false, "unexpected response: ", true},
      {"success status with list", 200, "[1]", false, "unexpected response: ", true},
      {"code that is a text", 200, R"({"code":"0","data":1})", false,
       "unexpected response: ", true},
      {"code with a fraction", 200, R"({"code":0.5})", false, "unexpected response: ", true},
      {"message that is a number", 200, R"({"code":0,"message":3})", false,
       "unexpected response: ", true},
      {"trailing text", 200, R"({"code":0} x)", false, "unexpected response: ", true},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.On("/api/v1/x", Reply::Text(c.body, c.status));
    auto result =
        ClientFor(server.Url())->Post(base::Context::Background(), "/v1/x", Payload("{}"));
    if (c.ok) {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(*result, c.want);
    } else {
      ASSERT_FALSE(result) << *result;
      if (c.prefix) {
        EXPECT_THAT(result.error().message(), StartsWith(c.want));
        // A message longer than the prefix shows that a cause follows it.
        EXPECT_GT(result.error().message().size(), c.want.size());
      } else {
        EXPECT_EQ(result.error().message(), c.want);
      }
    }
    EXPECT_EQ(server.request_count(), 1u) << "a request is never repeated";
  }
}

// Both the status 409 and the code 7 would make Post fail, so this shows that PostEnvelope passes
// over both.
TEST(QuestionClientTest, PostEnvelopeLeavesTheCodeToTheCaller) {
  TestServer server;
  server.On("/api/v1/x", Reply::Json(R"({"code":7,"message":"later","data":{"a":1}})", 409));
  auto reply = ClientFor(server.Url())
                   ->PostEnvelope(base::Context::Background(), "/v1/x", Payload(R"({"k":"v"})"));
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(reply->http_status, 409);
  EXPECT_EQ(reply->envelope.code, 7);
  EXPECT_EQ(reply->envelope.message, "later");
  EXPECT_EQ(reply->envelope.data, R"({"a":1})");
}

TEST(QuestionClientTest, RefusalCarriesStatusAndCode) {
  TestServer server;
  server.On("/api/v1/x", Reply::Json(R"({"code":42,"message":"no"})"));
  auto result = ClientFor(server.Url())->Post(base::Context::Background(), "/v1/x", Payload("{}"));
  ASSERT_FALSE(result);
  // The detail is looked up by type, and a null pointer would mean that the error carries none.
  // Status 200 with code 42 shows that the two numbers are kept apart.
  const PlatformRefusal* refusal = result.error().Find<PlatformRefusal>();
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->http_status, 200);
  EXPECT_EQ(refusal->code, 42);
}

TEST(QuestionClientTest, TransportFailuresAreNeverRetried) {
  TestServer server;
  // The server takes the request and closes the connection without an answer, so a retry would
  // raise the count to 2.
  server.On("/api/v1/x", Reply().CloseBeforeHeaders());
  auto result = ClientFor(server.Url())->Post(base::Context::Background(), "/v1/x", Payload("{}"));
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message(), StartsWith("request failed: "));
  EXPECT_EQ(server.request_count(), 1u);

  // The address is copied out before the inner block ends; the server is destroyed there, so
  // nothing should be listening on its port when the client connects.
  std::string closed_port_url;
  {
    TestServer gone;
    closed_port_url = gone.Url();
  }
  auto refused = ClientFor(closed_port_url)->Get(base::Context::Background(), "/v1/x");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), StartsWith("request failed: "));
}

TEST(QuestionClientTest, OverallTimeOutEndsAStalledReply) {
  TestServer server;
  server.On("/api/v1/x", Reply::Json("{}").WithholdHeaders());
  // The reply never starts, so only the client's own limit of 200 ms can end the call. The bound
  // of 3 s below leaves room for a slow machine while still proving that the call was cut short.
  auto client = ClientFor(server.Url(), "tok", {.timeout = 200ms});
  auto start = std::chrono::steady_clock::now();
  auto result = client->Post(base::Context::Background(), "/v1/x", Payload("{}"));
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message(), StartsWith("request failed: "));
  // The kind of the cause must survive the wrapping in "request failed", so that callers can tell
  // a time-out from other failures.
  EXPECT_TRUE(result.error().Is(base::ErrorKind::kTimeout)) << result.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(QuestionClientTest, CancellingTheContextAbortsTheRequest) {
  TestServer server;
  server.On("/api/v1/x", Reply::Json("{}").WithholdHeaders());
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  std::thread canceller([&server, cancel = cancel] {
    // Waiting for the request to arrive makes the cancellation hit an exchange in progress, not
    // one that has yet to start.
    server.WaitForRequests(1, 2s);
    cancel();
  });
  auto result = ClientFor(server.Url())->Get(ctx, "/v1/x");
  // Joined before any ASSERT can return, because destroying a joinable std::thread ends the
  // program.
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message(), StartsWith("request failed: "));
  EXPECT_TRUE(result.error().IsCanceled()) << result.error().message();
}

TEST(QuestionClientTest, ReadsAtMostTheReplyCap) {
  TestServer server;
  const std::string body = R"({"code":0,"data":")" + std::string(100, 'x') + R"("})";
  server.On("/api/v1/x", Reply::Json(body));
  // The cap equals the body's length of 120 bytes, so the reply just fits; its data is 100 letters
  // and two quotes, 102 bytes.
  auto fits = ClientFor(server.Url(), "tok", {.timeout = 5s, .max_reply_bytes = body.size()})
                  ->Get(base::Context::Background(), "/v1/x");
  ASSERT_TRUE(fits) << fits.error().message();
  EXPECT_EQ(fits->size(), 102u);

  // One byte less cuts off the closing brace. The shortened text then fails as an unreadable
  // reply, not as a failed transfer.
  auto cut = ClientFor(server.Url(), "tok", {.timeout = 5s, .max_reply_bytes = body.size() - 1})
                 ->Get(base::Context::Background(), "/v1/x");
  ASSERT_FALSE(cut);
  EXPECT_THAT(cut.error().message(), StartsWith("unexpected response: "));
}

TEST(QuestionClientTest, DefaultsAreThirtySecondsAndEightMiB) {
  QuestionClientOptions options;
  EXPECT_EQ(options.timeout, 30s);
  EXPECT_EQ(options.max_reply_bytes, 8u * 1024 * 1024);
}

TEST(QuestionClientTest, CredentialsAreReadForEveryRequest) {
  TestServer server;
  server.On("/api/v1/x", Reply::Json(R"({"code":0})"));
  std::atomic<int> calls{0};
  auto client = NewQuestionClient([&] {
    // The function returns another token from its second call on, so a client that kept the first
    // credentials would send "first" twice.
    int n = ++calls;
    return PlatformCredentials{server.Url(), n == 1 ? "first" : "second"};
  });
  ASSERT_TRUE(client->Get(base::Context::Background(), "/v1/x"));
  ASSERT_TRUE(client->Get(base::Context::Background(), "/v1/x"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer first");
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer second");
}

// The platform moving a request to another port of its host must not take
// the sign-in token there; a move within the server keeps it.
TEST(QuestionClientTest, TokenStaysWithThePlatformAcrossRedirects) {
  TestServer platform;
  TestServer other_port;
  other_port.On("/api/v1/x", Reply::Json(R"({"code":0,"data":"elsewhere"})"));
  platform.On("/api/v1/x", Reply::Json(R"({"code":0,"data":"here"})"));
  // 307 and 308 both keep the method and the body, so the POST is repeated as a POST at the new
  // place. The first target differs from the platform in its port only; the second is a relative
  // path and stays on the same server.
  platform.On("/api/v1/away", Reply(307).Header("Location", other_port.Url("/api/v1/x")));
  platform.On("/api/v1/moved", Reply(308).Header("Location", "/api/v1/x"));
  auto client = ClientFor(platform.Url());

  auto away = client->Post(base::Context::Background(), "/v1/away", Payload("{}"));
  EXPECT_TRUE(away.has_value()) << away.error().message();  // followed, without the token
  ASSERT_EQ(other_port.request_count(), 1u);
  EXPECT_FALSE(other_port.requests()[0].HasHeader("Authorization"));

  auto moved = client->Post(base::Context::Background(), "/v1/moved", Payload("{}"));
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(*moved, "\"here\"");
  // Only the "moved" call ends at this path on the platform, since the other was sent to the
  // second server, so the first entry is the redirected request.
  EXPECT_EQ(platform.requests("/api/v1/x").at(0).Header("Authorization"), "Bearer tok");
}

// A line break in the token would end the Authorization header and start another one, so the
// request has to fail before anything is sent.
TEST(QuestionClientTest, TokenWithLineBreakIsRefusedBeforeSending) {
  TestServer server;
  server.On("/api/v1/x", Reply::Json(R"({"code":0})"));
  auto result =
      ClientFor(server.Url(), "tok\r\nX-Evil: 1")->Get(base::Context::Background(), "/v1/x");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message(), StartsWith("request failed: "));
  EXPECT_THAT(result.error().message(), HasSubstr("Authorization"));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(QuestionClientTest, OneClientServesManyThreads) {
  TestServer server;
  // The body comes back as the data, so each thread can recognise its own answer and a mix-up
  // between concurrent requests would show.
  server.Handle("/api/v1/echo", [](const base::testing::RecordedRequest& r) {
    return Reply::Json(R"({"code":0,"data":)" + r.body + "}");
  });
  auto client = ClientFor(server.Url());
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i) {
    // i is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference, so the threads must be joined before those locals go away.
    threads.emplace_back([&, i] {
      auto result = client->Post(base::Context::Background(), "/v1/echo",
                                 base::json::Value::MakeObject({{"i", i}}));
      // Successes are counted in an atomic, and the total is compared after all joins, when no
      // thread can still change it.
      if (result && *result == "{\"i\":" + std::to_string(i) + "}") ++good;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 8);
}

}  // namespace
}  // namespace desktop::tools
