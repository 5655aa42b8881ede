// Whole turns through the real OpenAI client against a loopback server that
// speaks the chat-completions event stream.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/test_server.h"
#include "engine/loop/agent.h"
#include "engine/provider/openai/openai.h"

namespace engine::loop {
namespace {

using ServerReply = base::testing::Reply;
using base::testing::TestServer;
using namespace std::chrono_literals;

// Both arguments are pasted in as raw JSON, so a finish reason must bring its own quotes, as in
// "stop", while the default is a bare null.
std::string Delta(std::string_view delta_json, std::string_view finish = "null") {
  return fmt::format(
      R"({{"id":"chatcmpl-1","object":"chat.completion.chunk","model":"m","choices":[{{"index":0,"delta":{},"finish_reason":{}}}]}})",
      delta_json, finish);
}

// The text goes into the JSON unescaped and so must hold no quotes or backslashes. Usage arrives
// after the finish reason, in a chunk whose choices array is empty.
ServerReply TextReply(std::string_view text) {
  return ServerReply::EventStream()
      .Data(Delta(fmt::format(R"({{"role":"assistant","content":"{}"}})", text)))
      .Data(Delta("{}", R"("stop")"))
      .Data(
          R"({"choices":[],"usage":{"prompt_tokens":40,"completion_tokens":3,"total_tokens":43}})")
      .Data("[DONE]");
}

// The arguments are cut in the middle of the key, as {"pa and th":"notes.md"}, and the id and name
// come with the first piece alone. The client has to join the pieces by index before the input is
// valid JSON.
ServerReply ToolCallReply() {
  return ServerReply::EventStream()
      .Data(Delta(R"({"role":"assistant","content":"Reading."})"))
      .Data(Delta(
          R"({"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"read","arguments":"{\"pa"}}]})"))
      .Data(Delta(R"({"tool_calls":[{"index":0,"function":{"arguments":"th\":\"notes.md\"}"}}]})"))
      .Data(Delta("{}", R"("tool_calls")"))
      .Data("[DONE]");
}

class ReadTool : public tools::BaseTool {
 public:
  ReadTool()
      : BaseTool("read", "Reads a file.",
                 R"({"type":"object","properties":{"path":{"type":"string"}}})") {}
  base::Result<std::string> Execute(const base::Context&, std::string_view input) override {
    inputs.push_back(std::string(input));
    return std::string("# Notes\nchapter 4");
  }
  std::vector<std::string> inputs;
};

// The server is declared first and therefore destroyed last, after the agent whose provider points
// at it.
struct E2E {
  TestServer server;
  std::shared_ptr<ReadTool> read = std::make_shared<ReadTool>();
  std::unique_ptr<BaseAgent> agent;

  E2E() {
    auto registry = std::make_shared<tools::Registry>();
    EXPECT_TRUE(registry->Register(tools::ToolInfo{read, "file", {"*"}, false}).has_value());
    auto provider = provider::openai::NewOpenAIProvider(
        {.api_key = "sk-test", .model = "gpt-test", .base_url = server.Url("/v1")});
    // With the default delays, the first retry alone would wait a second.
    auto made = BaseAgent::New({.provider = provider,
                                .tool_registry = registry,
                                .retry_delays = Delays{1ms, 1ms, 1ms, 1ms}});
    EXPECT_TRUE(made.has_value());
    agent = std::move(*made);
  }
};

TEST(LoopE2ETest, TwoRoundTurnWithToolCall) {
  E2E t;
  // The replies are served in order, one for each request: first the call, then the answer given
  // once the tool's result is known.
  t.server.On("/v1/chat/completions", {ToolCallReply(), TextReply("Chapter 4 it is.")});
  provider::StreamCallbackAdapter cb;
  RunResult r = t.agent->RunWithCallback(base::Context::Background(), "What is in my notes?", cb);
  ASSERT_FALSE(r.err.has_value()) << r.err->message();
  EXPECT_EQ(r.final_text, "Chapter 4 it is.");
  EXPECT_EQ(r.turns, 2);
  ASSERT_EQ(t.read->inputs.size(), 1u);
  // This is the input after joining, which shows that the tool was not started on the first
  // fragment.
  EXPECT_EQ(t.read->inputs[0], R"({"path":"notes.md"})");
  auto requests = t.server.requests("/v1/chat/completions");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer sk-test");
  // The second request carries the call and its result.
  EXPECT_NE(requests[1].body.find(R"("tool_call_id":"call_1")"), std::string::npos);
  // In lower case these words occur in the tool's output and not in the question, so finding them
  // proves that the result was sent.
  EXPECT_NE(requests[1].body.find("chapter 4"), std::string::npos);
}

// A 503 arrives before a stream has opened. It is retried within the turn, so the caller sees two
// requests but no error.
TEST(LoopE2ETest, ServiceUnavailableThenSuccess) {
  E2E t;
  t.server.On(
      "/v1/chat/completions",
      {ServerReply::Json(R"({"error":{"message":"overloaded"}})", 503), TextReply("Fine.")});
  provider::StreamCallbackAdapter cb;
  RunResult r = t.agent->RunWithCallback(base::Context::Background(), "hi", cb);
  ASSERT_FALSE(r.err.has_value()) << r.err->message();
  EXPECT_EQ(r.final_text, "Fine.");
  EXPECT_EQ(t.server.request_count(), 2u);
}

// The connection drops after some text but before a finish reason or a tool call, which is the
// case where asking again repeats no work.
TEST(LoopE2ETest, ResetMidStreamIsRetried) {
  E2E t;
  t.server.On("/v1/chat/completions",
              {ServerReply::EventStream().Data(Delta(R"({"content":"Half an ans"})")).Reset(),
               TextReply("Whole answer.")});
  provider::StreamCallbackAdapter cb;
  RunResult r = t.agent->RunWithCallback(base::Context::Background(), "hi", cb);
  ASSERT_FALSE(r.err.has_value()) << r.err->message();
  EXPECT_EQ(r.final_text, "Whole answer.");
  // The dead reply left nothing in the conversation: user, then the one answer.
  auto msgs = t.agent->GetConversation().Snapshot();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[1].content, "Whole answer.");
}

}  // namespace
}  // namespace engine::loop
