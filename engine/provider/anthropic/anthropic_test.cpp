#include "engine/provider/anthropic/anthropic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/json/reader.h"
#include "base/log/log.h"
#include "base/process/environment.h"
#include "base/testing/test_server.h"
#include "engine/provider/anthropic/test_events.h"
#include "engine/provider/errors.h"

namespace engine::provider::anthropic {
namespace {

using namespace testing;  // the event builders
using base::testing::RecordedRequest;
using base::testing::Reply;
using base::testing::TestServer;
using provider::testing::Ask;
using provider::testing::Collect;
using provider::testing::Collected;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

constexpr char kPath[] = "/v1/messages";
constexpr char kKey[] = "sk-ant-secret-key-1234";

// Time-outs short enough for a test, long enough for a busy machine.
AnthropicOptions Fast() {
  AnthropicOptions o;
  o.transport.response_header_timeout = std::chrono::seconds(10);
  o.stream.idle_timeout = std::chrono::seconds(10);
  return o;
}

// For the tests of the time-outs themselves.
AnthropicOptions ShortIdle() {
  AnthropicOptions o = Fast();
  o.stream.idle_timeout = milliseconds(150);
  return o;
}
AnthropicOptions ShortHeaderWait() {
  AnthropicOptions o = Fast();
  o.transport.response_header_timeout = milliseconds(150);
  return o;
}

std::shared_ptr<AnthropicProvider> Client(const TestServer& server,
                                          AnthropicOptions options = Fast(),
                                          std::string key = kKey) {
  return NewAnthropicProvider(key, "claude-test", server.Url(), options);
}

base::json::Value Json(std::string_view text) {
  auto v = base::json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(base::json::Value());
}

Collected Stream(AnthropicProvider& provider, MessageRequest request = Ask("hi"),
                 const base::Context& ctx = base::Context::Background()) {
  auto stream = provider.CreateMessageStream(ctx, request);
  EXPECT_TRUE(stream) << stream.error().message();
  if (!stream) return {};
  return Collect(*stream);
}

// A whole streamed reply as the service writes it, paced with short pauses.
Reply ToolReply() {
  return Reply::EventStream()
      .Send(MessageStart(25))
      .Send(": keep-alive comment\n\n")
      .Send(ThinkingStart(0) + ThinkingDelta(0, R"("Let me look")") + SignatureDelta(0) +
            BlockStop(0))
      .Pause(milliseconds(5))
      .Send(TextStart(1) + TextDelta(1, R"("Reading")") + BlockStop(1))
      .Send(Ping())
      .Send(ToolStart(2, "toolu_01", "read") + InputDelta(2, R"("{\"path\":")"))
      .Pause(milliseconds(5))
      .Send(InputDelta(2, R"(" \"a.txt\"}")") + BlockStop(2))
      .Send(MessageDelta(R"("tool_use")", 30))
      .Send(MessageStop());
}

TEST(AnthropicStreamTest, WholeReplyAndTheRequestSent) {
  TestServer server;
  server.On(kPath, ToolReply());
  auto client = Client(server);
  MessageRequest request = Ask("read a.txt");
  request.system_prompt = "Be brief.";
  request.tools = {{"read", "Reads a file", R"({"type":"object"})"}};
  request.tool_choice = "auto";

  Collected got = Stream(*client, request);
  EXPECT_THAT(
      got.texts,
      ElementsAre("reasoning:Let me look", "content:Reading",
                  "partial:toolu_01/read/{\"path\":", "partial:toolu_01/read/ \"a.txt\"}",
                  "call:toolu_01/read/{\"path\": \"a.txt\"}", "usage:25/30/55 done:tool_calls"));

  ASSERT_EQ(server.request_count(), 1u);
  RecordedRequest r = server.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, kPath);
  EXPECT_EQ(r.Header("x-api-key"), kKey);
  EXPECT_EQ(r.Header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_FALSE(r.HasHeader("Accept"));
  EXPECT_FALSE(r.HasHeader("Authorization"));
  EXPECT_EQ(Json(r.body), Json(R"({"model":"claude-test","max_tokens":4096,"temperature":0,
      "system":[{"type":"text","text":"Be brief.","cache_control":{"type":"ephemeral"}}],
      "messages":[{"role":"user","content":[{"type":"text","text":"read a.txt"}]}],
      "tools":[{"name":"read","description":"Reads a file","input_schema":{"type":"object"}}],
      "tool_choice":{"type":"auto"},"stream":true})"));
}

TEST(AnthropicStreamTest, ExtraHeadersPerRequest) {
  TestServer server;
  server.On(kPath, Reply::EventStream().Send(MessageStop()));
  ProviderConfig config;
  config.api_key = kKey;
  config.base_url = server.Url("/v1/");
  config.headers = {{"X-Static", "s"}, {"X-Trace", "static wins"}};
  int calls = 0;
  config.dynamic_headers = [&calls] {
    ++calls;
    return std::map<std::string, std::string>{{"X-Trace", "dyn"},
                                              {"X-Call", std::to_string(calls)}};
  };
  AnthropicProvider client(config, Fast());
  Stream(client);
  Stream(client);
  ASSERT_EQ(server.request_count(), 2u);
  EXPECT_EQ(server.requests()[1].path, kPath);
  EXPECT_EQ(server.requests()[1].Header("X-Call"), "2");
  EXPECT_EQ(server.requests()[1].Header("X-Trace"), "static wins");
  EXPECT_EQ(server.requests()[1].Header("X-Static"), "s");
}

TEST(AnthropicStreamTest, ErrorEventEndsTheStream) {
  TestServer server;
  server.On(
      kPath,
      Reply::EventStream()
          .Send(MessageStart(5) + TextDelta(0, R"("Hel")"))
          .Send(
              Ev("error",
                 R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"))
          .Send(TextDelta(0, R"("never")")));
  Collected got = Stream(*Client(server));
  EXPECT_THAT(
      got.texts,
      ElementsAre("content:Hel",
                  "error:Anthropic stream error: Overloaded (type: overloaded_error) done:"));
}

TEST(AnthropicStreamTest, EndBeforeMessageStopIsARetryableUnexpectedEnd) {
  TestServer server;
  // The body ends properly, but without "message_stop".
  server.On(kPath, Reply::EventStream().Send(
                       MessageStart(5) + ToolStart(0, "a", "read") + InputDelta(0, R"("{}")") +
                       BlockStop(0) + ToolStart(1, "b", "write") +
                       InputDelta(1, R"("{\"text\":\"half")") + MessageDelta(R"("tool_use")", 9)));
  Collected got = Stream(*Client(server));
  ASSERT_FALSE(got.chunks.empty());
  // The stopped block was sent; the open one is not finished with cut-off input.
  EXPECT_THAT(got.texts,
              ElementsAre("partial:a/read/{}", "call:a/read/{}", "partial:b/write/{\"text\":\"half",
                          "error:error reading stream: unexpected EOF done:"));
  EXPECT_TRUE(got.last().error->Is(base::ErrorKind::kUnexpectedEof));
  EXPECT_TRUE(IsRetryable(got.last().error));
}

TEST(AnthropicStreamTest, BodyCutOffIsRetryable) {
  const Reply cuts[] = {
      Reply::EventStream().Send(MessageStart(5) + TextDelta(0, R"("par")")).Close(),
      Reply::EventStream().Send(MessageStart(5) + TextDelta(0, R"("par")")).Reset(),
  };
  for (const Reply& cut : cuts) {
    TestServer server;
    server.On(kPath, cut);
    Collected got = Stream(*Client(server));
    ASSERT_EQ(got.chunks.size(), 2u);
    EXPECT_EQ(got.texts[0], "content:par");
    EXPECT_TRUE(got.last().done);
    ASSERT_TRUE(got.last().error);
    EXPECT_THAT(got.last().error->message(), StartsWith("error reading stream: "));
    EXPECT_TRUE(IsRetryable(got.last().error)) << got.last().error->message();
  }
}

TEST(AnthropicStreamTest, StalledStreamFailsWithTheIdleError) {
  TestServer server;
  server.On(kPath, Reply::EventStream().Send(MessageStart(5) + TextDelta(0, R"("wait")")).Stall());
  auto start = Clock::now();
  Collected got = Stream(*Client(server, ShortIdle()));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_THAT(got.texts, ElementsAre("content:wait",
                                     "error:stream idle timeout after 150ms of inactivity done:"));
}

TEST(AnthropicStreamTest, BlankLinesAndUnfinishedLinesDoNotKeepAStreamAlive) {
  TestServer server;
  Reply reply = Reply::EventStream().Send(MessageStart(5));
  for (int i = 0; i < 250; ++i) reply.Pause(milliseconds(20)).Send("\n");
  for (int i = 0; i < 250; ++i) reply.Pause(milliseconds(20)).Send("x");
  server.On(kPath, reply.Stall());
  auto start = Clock::now();
  Collected got = Stream(*Client(server, ShortIdle()));
  // The bytes keep coming for 10 s; the idle limit is 150 ms.
  EXPECT_LT(Clock::now() - start, milliseconds(5000));
  ASSERT_FALSE(got.chunks.empty());
  EXPECT_THAT(got.last().error->message(), HasSubstr("idle timeout"));
}

TEST(AnthropicStreamTest, CancellingTheContextEndsTheReader) {
  TestServer server;
  server.On(kPath, Reply::EventStream().Send(MessageStart(5)).Stall());
  auto client = Client(server);
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  auto stream = client->CreateMessageStream(ctx, Ask("hi"));
  ASSERT_TRUE(stream);
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(milliseconds(30));
    cancel();
  });
  Collected got = Collect(*stream);
  canceller.join();
  ASSERT_FALSE(got.chunks.empty());
  ASSERT_TRUE(got.last().error);
  EXPECT_TRUE(got.last().error->IsCanceled()) << got.last().error->message();
  EXPECT_FALSE(IsRetryable(got.last().error));
}

TEST(AnthropicStreamTest, DestroyingTheClientClosesItsStreams) {
  TestServer server;
  server.On(kPath, Reply::EventStream().Send(MessageStart(5)).Stall());
  auto client = Client(server);
  auto stream = client->CreateMessageStream(base::Context::Background(), Ask("hi"));
  ASSERT_TRUE(stream);
  auto start = Clock::now();
  client.reset();
  Collect(*stream);  // ends once the channel is closed
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// Failed requests: the same HTTPError from both operations.
TEST(AnthropicErrorTest, StatusTable) {
  struct Case {
    const char* name;
    Reply reply;
    int status;
    std::string message;
    std::chrono::seconds retry_after;
    bool retryable;
  };
  const std::string big(200 << 10, 'x');
  const Case cases[] = {
      {"rate limited with a delay",
       Reply::Json(R"({"type":"error","error":{"type":"rate_limit_error","message":"Slow down"}})",
                   429)
           .Header("Retry-After", "12"),
       429, "Anthropic API error: Slow down (type: rate_limit_error)", std::chrono::seconds(12),
       true},
      {"overloaded, a date as delay",
       Reply::Json(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
                   529)
           .Header("Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"),
       529, "Anthropic API error: Overloaded (type: overloaded_error)", std::chrono::seconds(0),
       true},
      {"plain text body", Reply::Text("bad gateway", 502), 502,
       "Anthropic API returned status 502: bad gateway", std::chrono::seconds(0), true},
      {"invalid request",
       Reply::Json(
           R"({"type":"error","error":{"type":"invalid_request_error","message":"max_tokens: too large"}})",
           400),
       400, "Anthropic API error: max_tokens: too large (type: invalid_request_error)",
       std::chrono::seconds(0), false},
      {"huge body is cut", Reply::Text(big, 500), 500,
       "Anthropic API returned status 500: " + big.substr(0, 64 << 10) + " (truncated)",
       std::chrono::seconds(0), true},
  };
  for (const Case& c : cases) {
    TestServer server;
    server.On(kPath, c.reply);
    auto client = Client(server);
    auto stream = client->CreateMessageStream(base::Context::Background(), Ask("hi"));
    auto whole = client->CreateMessage(base::Context::Background(), Ask("hi"));
    for (const base::Error* e :
         {stream ? nullptr : &stream.error(), whole ? nullptr : &whole.error()}) {
      ASSERT_NE(e, nullptr) << c.name;
      EXPECT_EQ(e->message(), c.message) << c.name;
      auto http = AsHTTPError(*e);
      ASSERT_TRUE(http) << c.name;
      EXPECT_EQ(http->status, c.status) << c.name;
      EXPECT_EQ(http->retry_after, c.retry_after) << c.name;
      EXPECT_EQ(IsRetryable(*e), c.retryable) << c.name;
    }
  }
}

TEST(AnthropicErrorTest, NoReplyIsStatusZero) {
  struct Case {
    const char* name;
    Reply reply;
  };
  const Case cases[] = {
      {"headers never come", Reply().WithholdHeaders()},
      {"connection closed before a reply", Reply().CloseBeforeHeaders()},
  };
  for (const Case& c : cases) {
    TestServer server;
    server.On(kPath, c.reply);
    auto client = Client(server, ShortHeaderWait());
    auto stream = client->CreateMessageStream(base::Context::Background(), Ask("hi"));
    auto whole = client->CreateMessage(base::Context::Background(), Ask("hi"));
    for (const base::Error* e :
         {stream ? nullptr : &stream.error(), whole ? nullptr : &whole.error()}) {
      ASSERT_NE(e, nullptr) << c.name;
      EXPECT_THAT(e->message(), StartsWith("failed to send request: ")) << c.name;
      ASSERT_TRUE(AsHTTPError(*e)) << c.name;
      EXPECT_EQ(AsHTTPError(*e)->status, 0) << c.name;
      EXPECT_TRUE(IsRetryable(*e)) << c.name;
    }
  }
  // Nothing listens on the port of a stopped server.
  std::string url;
  {
    TestServer gone;
    url = gone.Url();
  }
  auto client = NewAnthropicProvider(kKey, "m", url, Fast());
  auto refused = client->CreateMessage(base::Context::Background(), Ask("hi"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(AsHTTPError(refused.error())->status, 0);
  EXPECT_TRUE(IsRetryable(refused.error()));
}

TEST(AnthropicErrorTest, RequestsThatCannotBeMade) {
  TestServer server;
  base::process::SetEnv(kAPIKeyVariable, "");
  auto keyless_env = Client(server, Fast(), "");
  EXPECT_EQ(keyless_env->CreateMessage(base::Context::Background(), Ask("hi")).error().message(),
            "API key is required");
  EXPECT_EQ(
      keyless_env->CreateMessageStream(base::Context::Background(), Ask("hi")).error().message(),
      "API key is required");

  MessageRequest bad_schema = Ask("hi");
  bad_schema.tools = {{"t", "d", "{oops"}};
  EXPECT_THAT(
      Client(server)->CreateMessage(base::Context::Background(), bad_schema).error().message(),
      StartsWith("failed to marshal request: "));

  auto bad_url = NewAnthropicProvider(kKey, "m", "not a url", Fast());
  EXPECT_THAT(
      bad_url->CreateMessageStream(base::Context::Background(), Ask("hi")).error().message(),
      StartsWith("failed to create request: "));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(AnthropicClientTest, KeyFromTheEnvironmentAtConstruction) {
  TestServer server;
  server.On(kPath, Reply::EventStream().Send(MessageStop()));
  base::process::SetEnv(kAPIKeyVariable, "sk-from-env");
  auto client = Client(server, Fast(), "");
  base::process::SetEnv(kAPIKeyVariable, "sk-changed-later");
  auto configured = Client(server, Fast(), "sk-configured");
  base::process::SetEnv(kAPIKeyVariable, "");
  Stream(*client);
  Stream(*configured);
  ASSERT_EQ(server.request_count(), 2u);
  EXPECT_EQ(server.requests()[0].Header("x-api-key"), "sk-from-env");
  EXPECT_EQ(server.requests()[1].Header("x-api-key"), "sk-configured");
}

TEST(AnthropicClientTest, DefaultsAndFactory) {
  base::process::SetEnv(kAPIKeyVariable, "");
  ProviderConfig config;
  config.max_tokens = 999;  // not used by this client
  auto made = NewAnthropicProviderFromConfig(config);
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)->GetProviderName(), "anthropic");
  EXPECT_EQ((*made)->GetModel(), "claude-sonnet-4-5");
  EXPECT_TRUE((*made)->SupportsTools());
  auto* anthropic = dynamic_cast<AnthropicProvider*>(made->get());
  ASSERT_NE(anthropic, nullptr);
  EXPECT_EQ(anthropic->GetBaseURL(), "https://api.anthropic.com");
  EXPECT_EQ(anthropic->GetAPIVersion(), "2023-06-01");
}

TEST(AnthropicClientTest, TheConfiguredOutputCapIsNotUsed) {
  TestServer server;
  server.On(kPath, Reply::EventStream().Send(MessageStop()));
  ProviderConfig config;
  config.api_key = kKey;
  config.base_url = server.Url();
  config.max_tokens = 999;
  AnthropicProvider client(config, Fast());
  Stream(client);
  MessageRequest capped = Ask("hi");
  capped.max_tokens = 1024;
  Stream(client, capped);
  ASSERT_EQ(server.request_count(), 2u);
  EXPECT_EQ(*Json(server.requests()[0].body).Find("max_tokens")->GetInt64(), 4096);
  EXPECT_EQ(*Json(server.requests()[1].body).Find("max_tokens")->GetInt64(), 1024);
}

TEST(AnthropicCreateMessageTest, WholeReply) {
  TestServer server;
  server.On(kPath,
            Reply::Json(R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-test",
      "content":[{"type":"thinking","thinking":"hmm","signature":"s"},{"type":"text","text":"Hi there"},
                 {"type":"tool_use","id":"toolu_9","name":"grep","input":{"q":"x"}}],
      "stop_reason":"tool_use","usage":{"input_tokens":9,"output_tokens":4}})"));
  auto client = Client(server);
  auto r = client->CreateMessage(base::Context::Background(), Ask("hi"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->content, "Hi there");
  EXPECT_EQ(r->reasoning_content, "hmm");
  ASSERT_EQ(r->tool_calls.size(), 1u);
  EXPECT_EQ(r->tool_calls[0], (ToolCall{"toolu_9", "grep", R"({"q":"x"})"}));
  EXPECT_EQ(r->usage, (TokenUsage{9, 4, 13}));
  EXPECT_EQ(r->finish_reason, "tool_calls");
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(Json(server.requests()[0].body).Find("stream")->GetBool(), false);
}

TEST(AnthropicCreateMessageTest, BadReplies) {
  TestServer server;
  server.On("/bad/v1/messages", Reply::Json(R"({"content":"not a list"})"));
  server.On("/cut/v1/messages", Reply().Send("{\"content\":[").ContentLength(100));
  server.On("/huge/v1/messages", Reply::Json("{\"pad\":\"" + std::string(4096, 'x') + "\"}"));
  AnthropicOptions small = Fast();
  small.max_response_bytes = 1024;
  auto bad = NewAnthropicProvider(kKey, "m", server.Url("/bad"), small)
                 ->CreateMessage(base::Context::Background(), Ask("hi"));
  EXPECT_THAT(bad.error().message(), StartsWith("failed to parse response: "));
  auto cut = NewAnthropicProvider(kKey, "m", server.Url("/cut"), small)
                 ->CreateMessage(base::Context::Background(), Ask("hi"));
  EXPECT_THAT(cut.error().message(), StartsWith("failed to read response: "));
  auto huge = NewAnthropicProvider(kKey, "m", server.Url("/huge"), small)
                  ->CreateMessage(base::Context::Background(), Ask("hi"));
  EXPECT_THAT(huge.error().message(), StartsWith("failed to read response: "));
}

TEST(AnthropicClientTest, TheKeyIsNeverLogged) {
  TestServer server;
  server.On(
      kPath,
      {ToolReply(), Reply::Json(R"({"content":[{"type":"text","text":"ok"}]})"),
       Reply::Json(
           R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
           401)});
  base::log::ScopedCapture capture;  // debug level: request bodies and stream lines too
  auto client = Client(server);
  Stream(*client);
  ASSERT_TRUE(client->CreateMessage(base::Context::Background(), Ask("hi")));
  ASSERT_FALSE(client->CreateMessage(base::Context::Background(), Ask("hi")));
  EXPECT_THAT(capture.text(), HasSubstr("CreateMessageStream: Sending request to"));
  EXPECT_THAT(capture.text(), HasSubstr("CreateMessage request body:"));
  EXPECT_THAT(capture.text(), Not(HasSubstr(kKey)));
}

TEST(AnthropicClientTest, ConcurrentStreams) {
  TestServer server;
  server.On(kPath, ToolReply());
  auto client = Client(server);
  std::vector<std::thread> threads;
  std::vector<Collected> results(4);
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = Stream(*client); });
  }
  for (auto& t : threads) t.join();
  for (const Collected& c : results) {
    ASSERT_FALSE(c.texts.empty());
    EXPECT_EQ(c.texts.back(), "usage:25/30/55 done:tool_calls");
  }
}

}  // namespace
}  // namespace engine::provider::anthropic
