#include "engine/provider/openai/openai.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/json/reader.h"
#include "base/log/log.h"
#include "base/testing/loopback_port.h"
#include "base/testing/test_server.h"
#include "engine/provider/errors.h"
#include "engine/provider/openai/test_events.h"

namespace engine::provider::openai {
namespace {

using base::testing::RecordedRequest;
using base::testing::Reply;
using base::testing::TestServer;
using provider::testing::Ask;
using provider::testing::Collect;
using provider::testing::Collected;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

constexpr char kPath[] = "/v1/chat/completions";

// Time-outs short enough for tests, long enough for a slow sanitizer build
// or a loaded machine running Wine; the tests of each time-out shorten it
// further.
OpenAIOptions Fast() {
  OpenAIOptions o;
  o.transport.response_header_timeout = milliseconds(10'000);
  o.stream.idle_timeout = milliseconds(10'000);
  o.stream.finish_grace = milliseconds(2'000);
  return o;
}

// Fast() with the time-out under test at 150 ms.
OpenAIOptions ShortHeaderTimeout() {
  OpenAIOptions o = Fast();
  o.transport.response_header_timeout = milliseconds(150);
  return o;
}

ProviderConfig Config(const TestServer& server) {
  ProviderConfig c;
  c.api_key = "sk-test";
  c.model = "test-model";
  c.base_url = server.Url("/v1");
  return c;
}

base::json::Value Json(std::string_view text) {
  auto v = base::json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(base::json::Value());
}

Collected Stream(OpenAIProvider& provider, MessageRequest request = Ask("hi")) {
  auto stream = provider.CreateMessageStream(base::Context::Background(), request);
  EXPECT_TRUE(stream) << stream.error().message();
  if (!stream) return {};
  return Collect(*stream);
}

// A whole streamed reply: interleaved content and reasoning, three tool
// calls whose fragments arrive out of index order, usage, [DONE].
Reply ToolReply() {
  return Reply::EventStream()
      .Data(DeltaEvent(R"({"role":"assistant","reasoning_content":"Need files"})"))
      .Data(DeltaEvent(R"({"content":"Reading"})"))
      .Data(DeltaEvent(
          R"({"tool_calls":[{"index":2,"id":"call_2","type":"function","function":{"name":"glob","arguments":"{\"p\":"}}]})"))
      .Data(DeltaEvent(
          R"({"tool_calls":[{"index":0,"id":"call_0","type":"function","function":{"name":"read","arguments":"{\"path\":"}}]})"))
      .Data(DeltaEvent(R"({"reasoning_content":" now"})"))
      .Data(DeltaEvent(
          R"({"tool_calls":[{"index":1,"id":"call_1","type":"function","function":{"name":"grep","arguments":"{}"}}]})"))
      .Data(DeltaEvent(
          R"({"tool_calls":[{"index":0,"function":{"arguments":"\"a.txt\"}"}},{"index":2,"function":{"arguments":"\"*.md\"}"}}]})"))
      .Data(DeltaEvent(R"({"content":" three"})"))
      .Data(DeltaEvent("{}", R"("tool_calls")"))
      .Data(UsageEvent(120, 30))
      .Data("[DONE]");
}

const std::vector<std::string> kToolReplyChunks = {
    "reasoning:Need files",
    "content:Reading",
    "partial:call_2/glob/{\"p\":",
    "partial:call_0/read/{\"path\":",
    "reasoning: now",
    "partial:call_1/grep/{}",
    "partial:call_0/read/\"a.txt\"}",
    "partial:call_2/glob/\"*.md\"}",
    "content: three",
    "call:call_0/read/{\"path\":\"a.txt\"}",
    "call:call_1/grep/{}",
    "call:call_2/glob/{\"p\":\"*.md\"}",
    "usage:120/30/150",
    "done:tool_calls",
};

TEST(OpenAIProviderTest, FactoryDefaultsAndToolSupport) {
  auto provider = NewOpenAIProviderFromConfig(ProviderConfig{});
  ASSERT_TRUE(provider);
  EXPECT_EQ((*provider)->GetModel(), "gpt-4");
  EXPECT_EQ((*provider)->GetProviderName(), "openai");
  EXPECT_TRUE((*provider)->SupportsTools());
  EXPECT_EQ(std::static_pointer_cast<OpenAIProvider>(*provider)->GetBaseURL(),
            "https://api.openai.com/v1");
  for (const char* model : {"gpt-3.5-turbo-instruct", "text-davinci-003", "text-ada-001"}) {
    EXPECT_FALSE(OpenAIProvider(ProviderConfig{.model = model}).SupportsTools()) << model;
  }
  EXPECT_TRUE(OpenAIProvider(ProviderConfig{.model = "GPT-3.5-turbo-instruct"}).SupportsTools());
}

TEST(OpenAIProviderTest, CreateMessageRoundTrip) {
  TestServer server;
  server.On(kPath,
            Reply::Json(R"({"id":"c","object":"chat.completion","created":1,"model":"test-model",
      "choices":[{"index":0,"message":{"role":"assistant","content":"Hello","reasoning_content":"r",
      "tool_calls":[{"id":"t1","type":"function","function":{"name":"read","arguments":"{\"path\":\"x\"}"}}]},
      "finish_reason":"tool_calls"}],"usage":{"prompt_tokens":9,"completion_tokens":4,"total_tokens":13}})"));
  ProviderConfig config = Config(server);
  config.headers = {{"X-Static", "s"}};
  config.dynamic_headers = [] { return std::map<std::string, std::string>{{"X-Dyn", "d"}}; };
  OpenAIProvider provider(config, Fast());
  MessageRequest request = Ask("hello");
  request.system_prompt = "sys";
  auto response = provider.CreateMessage(base::Context::Background(), request);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->content, "Hello");
  EXPECT_EQ(response->reasoning_content, "r");
  EXPECT_EQ(response->finish_reason, "tool_calls");
  EXPECT_EQ(response->usage, (TokenUsage{9, 4, 13}));
  ASSERT_EQ(response->tool_calls.size(), 1u);
  EXPECT_EQ(response->tool_calls[0], (ToolCall{"t1", "read", "{\"path\":\"x\"}"}));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, kPath);
  EXPECT_EQ(r.Header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_FALSE(r.HasHeader("Accept"));
  EXPECT_EQ(r.Header("X-Static"), "s");
  EXPECT_EQ(r.Header("X-Dyn"), "d");
  EXPECT_EQ(Json(r.body), Json(R"({"model":"test-model","messages":[
      {"role":"system","content":"sys"},{"role":"user","content":"hello"}],"max_tokens":4096})"));
}

TEST(OpenAIProviderTest, CreateMessageFailures) {
  TestServer server;
  server.On(
      "/v1/bad-status/chat/completions",
      Reply::Json(
          R"({"error":{"message":"No such model","type":"invalid_request_error","code":"model_not_found"}})",
          404));
  server.On("/v1/bad-json/chat/completions", Reply::Json("{nope"));
  server.On("/v1/silent/chat/completions", Reply::Json("{}").WithholdHeaders());
  server.On("/v1/cut/chat/completions",
            Reply(200).ContentLength(500).Send("{\"choices\":").Close());
  server.On("/v1/big-error/chat/completions", Reply::Text(std::string(100'000, 'e'), 500));

  struct Case {
    std::string base;
    std::string message_prefix;
    std::string contains;
  };
  int closed_port = base::testing::UnusedLoopbackPort();
  const Case cases[] = {
      {server.Url("/v1/bad-status"),
       "OpenAI API error: No such model (type: invalid_request_error, code: model_not_found)", ""},
      {server.Url("/v1/bad-json"), "failed to parse response: ", ""},
      {server.Url("/v1/silent"), "failed to send request: ", "timeout awaiting response headers"},
      {server.Url("/v1/cut"), "failed to read response: ", "unexpected EOF"},
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/v1", "failed to send request: ", ""},
      {"not a url", "failed to create request: ", ""},
      {server.Url("/v1/big-error"), "OpenAI API returned status 500: eeee", "(truncated)"},
  };
  for (const Case& c : cases) {
    ProviderConfig config = Config(server);
    config.base_url = c.base;
    // Only the silent server needs the short header time-out.
    OpenAIProvider provider(config, c.base.ends_with("/silent") ? ShortHeaderTimeout() : Fast());
    auto response = provider.CreateMessage(base::Context::Background(), Ask("x"));
    ASSERT_FALSE(response) << c.base;
    EXPECT_THAT(response.error().message(), StartsWith(c.message_prefix)) << c.base;
    EXPECT_THAT(response.error().message(), HasSubstr(c.contains)) << c.base;
    // The non-streamed call reports plain errors, without a status.
    EXPECT_FALSE(AsHTTPError(response.error()).has_value()) << c.base;
  }

  ProviderConfig keyless = Config(server);
  keyless.api_key = "";
  size_t before = server.request_count();
  OpenAIProvider provider(keyless, Fast());
  auto no_key = provider.CreateMessage(base::Context::Background(), Ask("x"));
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().message(), "API key is required");
  auto no_key_stream = provider.CreateMessageStream(base::Context::Background(), Ask("x"));
  ASSERT_FALSE(no_key_stream);
  EXPECT_EQ(no_key_stream.error().message(), "API key is required");
  EXPECT_EQ(server.request_count(), before);
}

TEST(OpenAIProviderTest, StreamAssemblesInterleavedDeltasAndToolCalls) {
  TestServer server;
  server.On(kPath, ToolReply());
  OpenAIProvider provider(Config(server), Fast());
  MessageRequest request = Ask("find");
  request.tools = {{"read", "Read", R"({"type":"object"})"}};
  request.tool_choice = "required";
  Collected got = Stream(provider, request);
  EXPECT_EQ(got.texts, kToolReplyChunks);

  auto r = server.requests().at(0);
  EXPECT_EQ(r.Header("Accept"), "text/event-stream");
  EXPECT_EQ(Json(r.body),
            Json(R"({"model":"test-model","messages":[{"role":"user","content":"find"}],
      "tools":[{"type":"function","function":{"name":"read","description":"Read","parameters":{"type":"object"}}}],
      "tool_choice":"required","max_tokens":4096,"stream":true,"stream_options":{"include_usage":true}})"));
}

// A reply body handed over in the pieces given, as the network might cut it.
class PiecewiseBody : public base::http::ResponseStream {
 public:
  explicit PiecewiseBody(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  int status() const override { return 200; }
  const base::http::Headers& headers() const override { return headers_; }
  const std::string& url() const override { return url_; }
  base::Result<Piece> Read(base::http::Duration) override {
    while (next_ < pieces_.size() && pieces_[next_].empty()) ++next_;
    if (next_ == pieces_.size()) return Piece{Piece::Kind::kEnd, {}};
    return Piece{Piece::Kind::kData, pieces_[next_++]};
  }
  void Close() override {}

 private:
  std::vector<std::string> pieces_;
  size_t next_ = 0;
  base::http::Headers headers_;
  std::string url_;
};

std::string ToolReplyBytes() {
  std::string bytes;
  const Reply whole = ToolReply();
  for (const auto& step : whole.steps()) bytes += step.bytes;
  return bytes;
}

TEST(StreamReaderTest, SameBytesSplitAtEveryBoundaryGiveTheSameChunks) {
  // A compact reply (events without the envelope fields) keeps the
  // exhaustive run short; every kind of chunk is in it.
  const std::string bytes =
      "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"hm\"}}]}\n\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\r\n\r\n"
      ": keep-alive\n\n"
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":1,\"id\":\"b\","
      "\"function\":{\"name\":\"g\",\"arguments\":\"{\\\"q\\\":\"}}]}}]}\n\n"
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"a\","
      "\"function\":{\"name\":\"f\"}},{\"index\":1,\"function\":{\"arguments\":\"1\"}}]}}]}\n\n"
      "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n\n"
      "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":4,"
      "\"total_tokens\":7}}\n\n"
      "data: [DONE]\n\n";
  const std::vector<std::string> expected = {"reasoning:hm",        "content:ok",
                                             "partial:b/g/{\"q\":", "partial:a/f/",
                                             "partial:b/g/1",       "call:a/f/{}",
                                             "call:b/g/{\"q\":1}",  "usage:3/4/7",
                                             "done:tool_calls"};
  auto run = [&](std::vector<std::string> pieces) {
    auto channel = std::make_shared<ChunkChannel>(64);
    ReadStream(std::make_unique<PiecewiseBody>(std::move(pieces)), channel, StreamLimits{});
    return Collect(channel).texts;
  };
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    ASSERT_EQ(run({bytes.substr(0, cut), bytes.substr(cut)}), expected) << "cut at " << cut;
  }
  std::vector<std::string> single;
  for (char c : bytes) single.emplace_back(1, c);
  EXPECT_EQ(run(single), expected);
}

TEST(OpenAIProviderTest, SameBytesSplitOverTheNetworkGiveTheSameChunks) {
  const std::string bytes = ToolReplyBytes();
  ASSERT_GT(bytes.size(), 500u);
  // Cuts next to every line end, where framing mistakes would show.
  std::vector<size_t> cuts = {0, 1, bytes.size() - 1, bytes.size()};
  for (size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1)) {
    cuts.push_back(i);
    cuts.push_back(i + 1);
  }
  TestServer server;
  size_t cut = 0;
  server.Handle(kPath, [&](const RecordedRequest&) {
    return Reply::EventStream()
        .Send(bytes.substr(0, cut))
        .Pause(milliseconds(2))
        .Send(bytes.substr(cut));
  });
  OpenAIProvider provider(Config(server), Fast());
  for (size_t c : cuts) {
    cut = c;
    ASSERT_EQ(Stream(provider).texts, kToolReplyChunks) << "cut at byte " << cut;
  }
}

TEST(OpenAIProviderTest, StatusErrorsBeforeTheStream) {
  TestServer server;
  server.On(
      kPath,
      {Reply::Text("upstream busy", 503),
       Reply::Json(
           R"({"error":{"message":"Rate limit reached","type":"requests","code":"rate_limit_exceeded"}})",
           429)
           .Header("Retry-After", "12"),
       Reply::EventStream().Data(DeltaEvent(R"({"content":"ok"})", R"("stop")")).Data("[DONE]")});
  OpenAIProvider provider(Config(server), Fast());

  auto first = provider.CreateMessageStream(base::Context::Background(), Ask("x"));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "OpenAI API returned status 503: upstream busy");
  ASSERT_TRUE(AsHTTPError(first.error()));
  EXPECT_EQ(AsHTTPError(first.error())->status, 503);
  EXPECT_TRUE(IsRetryable(first.error()));

  auto second = provider.CreateMessageStream(base::Context::Background(), Ask("x"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(),
            "OpenAI API error: Rate limit reached (type: requests, code: rate_limit_exceeded)");
  auto http = AsHTTPError(second.error());
  ASSERT_TRUE(http);
  EXPECT_EQ(http->status, 429);
  EXPECT_EQ(http->retry_after, std::chrono::seconds(12));
  EXPECT_TRUE(IsRetryable(second.error()));

  Collected third = Stream(provider);
  EXPECT_THAT(third.texts, ElementsAre("content:ok", "done:stop"));
}

TEST(OpenAIProviderTest, TransportFailureBeforeTheStreamIsStatusZero) {
  TestServer server;
  server.On(kPath, Reply::EventStream().WithholdHeaders());
  OpenAIProvider provider(Config(server), ShortHeaderTimeout());
  auto start = Clock::now();
  auto stream = provider.CreateMessageStream(base::Context::Background(), Ask("x"));
  ASSERT_FALSE(stream);
  EXPECT_LT(Clock::now() - start, milliseconds(10'000));  // the headers never come
  EXPECT_THAT(stream.error().message(), StartsWith("failed to send request: POST \""));
  EXPECT_THAT(stream.error().message(), HasSubstr("timeout awaiting response headers"));
  auto http = AsHTTPError(stream.error());
  ASSERT_TRUE(http);
  EXPECT_EQ(http->status, 0);
  EXPECT_TRUE(IsRetryable(stream.error()));
  EXPECT_TRUE(stream.error().Is(base::ErrorKind::kTimeout));  // the cause stays in the chain
}

struct FailingStreamCase {
  std::string name;
  Reply reply;
  std::vector<std::string> before;  // chunks ahead of the error
  std::string error;                // part of the error chunk's text
  bool retryable;
  // Short only where the silence is the case: elsewhere a loaded machine
  // may well take longer than that between two packets.
  milliseconds idle_timeout = milliseconds(30'000);
};

TEST(OpenAIProviderTest, FailuresAfterTheStreamStartedArriveAsOneErrorChunk) {
  const std::string hello = DeltaEvent(R"({"content":"Hel"})");
  const FailingStreamCase cases[] = {
      {"reset mid-body",
       Reply::EventStream().Data(hello).Pause(milliseconds(30)).Reset(),
       {"content:Hel"},
       "error reading stream: POST",
       true},
      {"silence past the idle limit",
       Reply::EventStream().Data(hello).Stall(),
       {"content:Hel"},
       "stream idle timeout after 150ms of inactivity",
       false,
       milliseconds(150)},
      {"connection closed before the finish reason",
       Reply::EventStream().Data(hello).Close(),
       {"content:Hel"},
       "unexpected EOF",
       true},
      {"orderly end without finish reason or [DONE]",
       Reply::EventStream().Data(hello),
       {"content:Hel"},
       "error reading stream: unexpected EOF",
       true},
      {"line past the cap",
       Reply::EventStream().Data(hello).Send("data: " + std::string(5000, 'x')),
       {"content:Hel"},
       "error reading stream: event-stream line exceeds 4096 bytes",
       false},
  };
  for (const FailingStreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.On(kPath, c.reply);
    OpenAIOptions options = Fast();
    options.stream.idle_timeout = c.idle_timeout;
    options.stream.max_line_bytes = 4096;
    OpenAIProvider provider(Config(server), options);
    auto start = Clock::now();
    Collected got = Stream(provider);
    EXPECT_LT(Clock::now() - start, milliseconds(10'000));  // a stall lasts forever
    ASSERT_EQ(got.chunks.size(), c.before.size() + 1);
    EXPECT_EQ(std::vector<std::string>(got.texts.begin(), got.texts.end() - 1), c.before);
    const StreamChunk& last = got.last();
    ASSERT_TRUE(last.error.has_value());
    EXPECT_TRUE(last.done);
    EXPECT_THAT(last.error->message(), HasSubstr(c.error));
    EXPECT_EQ(IsRetryable(last.error), c.retryable) << last.error->message();
  }
}

TEST(OpenAIProviderTest, EndingAfterTheFinishReason) {
  struct Case {
    std::string name;
    Reply reply;
    std::vector<std::string> chunks;
  };
  const std::string stop = DeltaEvent(R"({"content":"bye"})", R"("stop")");
  const Case cases[] = {
      {"silent server ends after the grace period",
       Reply::EventStream().Data(stop).Stall(),
       {"content:bye", "done:stop"}},
      {"usage and [DONE] within the grace period",
       Reply::EventStream()
           .Data(stop)
           .Pause(milliseconds(20))
           .Data(UsageEvent(5, 2))
           .Data("[DONE]")
           .Stall(),
       {"content:bye", "usage:5/2/7", "done:stop"}},
      {"end of body without [DONE]", Reply::EventStream().Data(stop), {"content:bye", "done:stop"}},
      {"unterminated last line is not processed",
       Reply::EventStream().Data(stop).Send("data: " + UsageEvent(1, 1)),
       {"content:bye", "done:stop"}},
      {"[DONE] without any finish reason",
       Reply::EventStream()
           .Data(DeltaEvent(
               R"({"tool_calls":[{"index":0,"id":"c","function":{"name":"n","arguments":"{}"}}]})"))
           .Data("[DONE]"),
       {"partial:c/n/{}", "done:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.On(kPath, c.reply);
    OpenAIProvider provider(Config(server), Fast());
    auto start = Clock::now();
    Collected got = Stream(provider);
    // The chunks tell the grace period from the idle limit (an error chunk).
    EXPECT_EQ(got.texts, c.chunks);
    EXPECT_LT(Clock::now() - start, milliseconds(10'000));
  }
}

TEST(OpenAIProviderTest, CancellingTheRequestEndsTheStream) {
  TestServer server;
  server.On(kPath, Reply::EventStream().Data(DeltaEvent(R"({"content":"a"})")).Stall());
  OpenAIOptions options = Fast();
  options.stream.idle_timeout = milliseconds(60'000);
  OpenAIProvider provider(Config(server), options);
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  auto stream = provider.CreateMessageStream(ctx, Ask("x"));
  ASSERT_TRUE(stream);
  auto first = (*stream)->Receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->content, "a");
  auto start = Clock::now();
  cancel();
  Collected rest = Collect(*stream);
  EXPECT_LT(Clock::now() - start, milliseconds(10'000));  // the idle limit is a minute
  ASSERT_EQ(rest.chunks.size(), 1u);
  ASSERT_TRUE(rest.last().error);
  EXPECT_TRUE(rest.last().error->IsCanceled());
  EXPECT_FALSE(IsRetryable(rest.last().error));
  EXPECT_TRUE(server.WaitForDisconnects(1, milliseconds(2000)));
}

TEST(OpenAIProviderTest, DestroyingTheClientEndsItsStreams) {
  TestServer server;
  server.On(kPath, Reply::EventStream().Data(DeltaEvent(R"({"content":"a"})")).Stall());
  OpenAIOptions options = Fast();
  options.stream.idle_timeout = milliseconds(60'000);
  ChunkStream stream;
  auto start = Clock::now();
  {
    OpenAIProvider provider(Config(server), options);
    auto s = provider.CreateMessageStream(base::Context::Background(), Ask("x"));
    ASSERT_TRUE(s);
    stream = *s;
    ASSERT_TRUE(stream->Receive());
  }
  EXPECT_LT(Clock::now() - start, milliseconds(10'000));  // the idle limit is a minute
  // Whatever the reader managed to send, the channel is closed.
  while (stream->Receive()) {
  }
  EXPECT_TRUE(stream->closed());
}

TEST(OpenAIProviderTest, KeysAreNeverLoggedAndBodiesOnlyAtDebugLevel) {
  base::log::ScopedCapture capture;  // every level, debug included
  TestServer server;
  server.On(
      kPath,
      Reply::EventStream()
          .Data(DeltaEvent(
              R"({"tool_calls":[{"index":0,"id":"c","function":{"name":"login","arguments":"{\"password\":\"hunter2"}}]})"))
          .Data(DeltaEvent("{}", R"("tool_calls")"))
          .Data("[DONE]"));
  ProviderConfig config = Config(server);
  config.api_key = "sk-very-secret";
  config.headers = {{"X-Gateway-Token", "gw-secret"}};
  OpenAIProvider provider(config, Fast());
  Collected got = Stream(provider, Ask("my private question"));
  EXPECT_EQ(got.texts.back(), "done:tool_calls");

  bool saw_request_line = false, saw_drop_line = false;
  for (const std::string& line : capture.lines()) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("sk-very-secret"))) << line;
    EXPECT_THAT(line, ::testing::Not(HasSubstr("gw-secret"))) << line;
    if (line.find("my private question") != std::string::npos ||
        line.find("hunter2") != std::string::npos) {
      EXPECT_THAT(line, StartsWith("debug: ")) << line;
    }
    saw_request_line |= line.starts_with("info: CreateMessageStream: Sending request to");
    saw_drop_line |=
        line.starts_with("error: Tool call has invalid JSON arguments, skipping: index=0");
  }
  EXPECT_TRUE(saw_request_line);
  EXPECT_TRUE(saw_drop_line);
}

TEST(OpenAIProviderTest, ConcurrentStreamsOnOneClient) {
  TestServer server(base::testing::TestServerOptions{.keep_alive = true, .threads = 8});
  server.On(kPath, ToolReply());
  OpenAIProvider provider(Config(server), Fast());
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 5; ++j) {
        if (Stream(provider).texts == kToolReplyChunks) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 30);
}

}  // namespace
}  // namespace engine::provider::openai
