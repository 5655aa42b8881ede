/*
 * Tests NewAgent at two depths. The first group builds agents from different Configs and inspects
 * what they hold, without running a turn. The second group runs whole turns against a local
 * TestServer that replays scripted event streams, once with the client NewAgent builds itself and
 * once with an injected client of another protocol.
 */
#include "engine/facade/facade.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json/reader.h"
#include "base/testing/test_server.h"
#include "engine/provider/anthropic/anthropic.h"
#include "engine/provider/openai/openai.h"
#include "engine/tools/defaults/default_registry.h"

namespace engine {
namespace {

using base::testing::Reply;
using base::testing::TestServer;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Keeps the registry's own order, so comparing two of these lists checks the order of the tools as
// well as their names.
std::vector<std::string> ToolNames(const loop::BaseAgent& agent) {
  std::vector<std::string> names;
  for (const auto& tool : agent.GetToolRegistry()->GetAll()) names.push_back(tool->Name());
  return names;
}

// The address is read through the concrete client type. For any other provider the cast gives
// null, and the marker text returned then lets the table state that no OpenAI client was built.
std::string BaseURLOf(const loop::BaseAgent& agent) {
  auto* client = dynamic_cast<provider::openai::OpenAIProvider*>(agent.GetProvider().get());
  return client == nullptr ? "(not an OpenAI client)" : client->GetBaseURL();
}

TEST(NewAgentTest, DefaultsTable) {
  auto injected = provider::anthropic::NewAnthropicProvider("k", "claude-x", "http://127.0.0.1:9");
  struct Case {
    const char* name;
    Config config;
    std::string model;
    std::string provider_name;
    std::string base_url;  // of a client built here
    std::string mode;
    int64_t context_window;
  };
  Config with_provider;
  // The address and model beside the injected provider are values that would show up in the checks
  // if NewAgent used them.
  with_provider.provider = injected;
  with_provider.base_url = "http://ignored";
  with_provider.model = "ignored";
  Config key_only;
  key_only.api_key = "sk";
  Config everything;
  everything.api_key = "sk";
  everything.model = "gpt-4o";
  everything.base_url = "http://127.0.0.1:9/v1";
  everything.mode = "plan";
  everything.max_tokens = 50000;
  Config negative_window = key_only;
  // NewAgent forwards the -5 untouched, so the 128000 expected in the table shows that the agent
  // applies the default to negative values as well as to 0.
  negative_window.max_tokens = -5;

  const Case cases[] = {
      {"an injected provider wins over key, address and model", with_provider, "claude-x",
       "anthropic", "(not an OpenAI client)", "act", 128000},
      {"a key alone: gpt-4 at the public address", key_only, "gpt-4", "openai",
       "https://api.openai.com/v1", "act", 128000},
      {"every field given", everything, "gpt-4o", "openai", "http://127.0.0.1:9/v1", "plan", 50000},
      {"a window not above 0 keeps the default", negative_window, "gpt-4", "openai",
       "https://api.openai.com/v1", "act", 128000},
  };
  for (const Case& c : cases) {
    // The case is const, so NewAgent receives a copy and moves out of that, leaving the table
    // intact.
    auto agent = NewAgent(c.config);
    ASSERT_TRUE(agent) << c.name << ": " << agent.error().message();
    loop::BaseAgent& a = **agent;
    EXPECT_EQ(a.GetProvider()->GetModel(), c.model) << c.name;
    EXPECT_EQ(a.GetProvider()->GetProviderName(), c.provider_name) << c.name;
    EXPECT_EQ(BaseURLOf(a), c.base_url) << c.name;
    EXPECT_EQ(a.GetMode(), c.mode) << c.name;
    EXPECT_EQ(a.GetConversation().max_tokens(), c.context_window) << c.name;
    EXPECT_NE(a.GetCompaction(), nullptr) << c.name;
    std::vector<std::string> defaults;
    // The expected names come from a fresh default registry and not from a fixed list, so adding a
    // general tool does not break this test.
    for (const auto& tool : tools::InitDefaultRegistry()->GetAll()) {
      defaults.push_back(tool->Name());
    }
    EXPECT_EQ(ToolNames(a), defaults) << c.name;
  }
  // The table compares only names and models; this checks that the agent holds the very same
  // provider object.
  EXPECT_EQ((*NewAgent(with_provider))->GetProvider(), injected);
}

TEST(NewAgentTest, NeitherProviderNorKeyFails) {
  Config config;
  // A model alone does not help: without a provider, the missing key decides.
  config.model = "gpt-4o";
  auto agent = NewAgent(config);
  ASSERT_FALSE(agent);
  EXPECT_EQ(agent.error().message(),
            "orvane: Config.APIKey is required (or inject Config.Provider directly)");
}

TEST(NewAgentTest, AGivenRegistryIsUsedAsItIs) {
  Config config;
  config.api_key = "sk";
  // An empty registry is still a given one, so the general tools must not be filled in. NewAgent
  // works on a copy of the Config, which is why the pointer can still be compared afterwards.
  config.tool_registry = std::make_shared<tools::Registry>();
  auto agent = NewAgent(config);
  ASSERT_TRUE(agent);
  EXPECT_EQ((*agent)->GetToolRegistry(), config.tool_registry);
  EXPECT_TRUE(ToolNames(**agent).empty());
}

TEST(NewAgentTest, ReExportedValues) {
  EXPECT_TRUE(loop::IsAbortRun(ErrAbortRun()));
  EXPECT_EQ(ErrAbortRun().message(), loop::ErrAbortRun().message());
  // Comparing addresses shows that the facade returns a reference to the loop's own schedule and
  // not an equal copy.
  EXPECT_EQ(&DefaultRetryDelays(), &loop::DefaultRetryDelays());
  EXPECT_THAT(DefaultRetryDelays(), ElementsAre(milliseconds(1000), milliseconds(2000),
                                                milliseconds(4000), milliseconds(8000)));
}

// A turn end to end over the client built from a key and an address: the
// model answers with the completion tool.
TEST(NewAgentTurnTest, BuiltClientOverTheWire) {
  TestServer server;
  // The stream carries plain text first, then the completion tool call, the finish reason, the
  // token usage and the end marker. The final text must be the tool's "All done" and not the
  // streamed "Done.".
  server.On(
      "/v1/chat/completions",
      Reply::EventStream()
          .Data(R"({"choices":[{"index":0,"delta":{"role":"assistant","content":"Done."}}]})")
          .Data(
              R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function",)"
              R"("function":{"name":"attempt_completion","arguments":"{\"result\":\"All done\"}"}}]}}]})")
          .Data(R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})")
          .Data(
              R"({"choices":[],"usage":{"prompt_tokens":30,"completion_tokens":5,"total_tokens":35}})")
          .Data("[DONE]"));
  Config config;
  config.api_key = "sk-test";
  // The address ends in "/v1" and the client adds the rest of the path, which has to match the
  // route registered above.
  config.base_url = server.Url("/v1");
  auto agent = NewAgent(config);
  ASSERT_TRUE(agent);
  loop::RunResult result = (*agent)->Run(base::Context::Background(), "finish the task");
  ASSERT_FALSE(result.err) << result.err->message();
  EXPECT_EQ(result.final_text, "All done");
  EXPECT_EQ(result.turns, 1);
  // An assertion and not an expectation, because the lines below index the first request.
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].Header("Authorization"), "Bearer sk-test");
  auto body = base::json::Parse(server.requests()[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->Find("model")->AsString(), "gpt-4");
  EXPECT_THAT(server.requests()[0].body, HasSubstr("finish the task"));
}

// Frames one server-sent event; the blank line at the end closes it. `data` has to be a single
// line, since only its first line would carry the "data: " prefix.
std::string Ev(std::string_view name, std::string_view data) {
  return "event: " + std::string(name) + "\ndata: " + std::string(data) + "\n\n";
}

// A turn over an injected messages-protocol client whose first stream ends
// before "message_stop": that round is retried, the second completes.
TEST(NewAgentTurnTest, InjectedProviderRetriesAStreamCutShort) {
  TestServer server;
  const std::string start = Ev(
      "message_start",
      R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","model":"c","content":[],"usage":{"input_tokens":20,"output_tokens":1}}})");
  // The replies are served in order, one per request. The first stops after the fragment "Wor",
  // and the second holds a full tool call up to "message_stop".
  server.On(
      "/v1/messages",
      {Reply::EventStream().Send(
           start +
           Ev("content_block_delta",
              R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Wor"}})")),
       Reply::EventStream().Send(
           start +
           Ev("content_block_start",
              R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"toolu_1","name":"attempt_completion","input":{}}})") +
           Ev("content_block_delta",
              R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"result\": \"Finished\"}"}})") +
           Ev("content_block_stop", R"({"type":"content_block_stop","index":0})") +
           Ev("message_delta",
              R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":12}})") +
           Ev("message_stop", R"({"type":"message_stop"})"))});
  Config config;
  config.provider =
      provider::anthropic::NewAnthropicProvider("sk-ant", "claude-test", server.Url());
  // A single delay of 1 ms allows the one retry needed here; the default schedule would wait a
  // full second first.
  config.retry_delays = loop::Delays{milliseconds(1)};
  auto agent = NewAgent(config);
  ASSERT_TRUE(agent);
  loop::RunResult result = (*agent)->Run(base::Context::Background(), "go");
  ASSERT_FALSE(result.err) << result.err->message();
  EXPECT_EQ(result.final_text, "Finished");
  EXPECT_EQ(server.request_count(), 2u);
  // Both streams report 20 input tokens, so 20 and not 40 shows that the cut round is left out.
  // The output count is the closing 12, which replaces the 1 from the start event instead of
  // adding to it.
  EXPECT_EQ(result.input_tokens, 20);
  EXPECT_EQ(result.output_tokens, 12);
}

}  // namespace
}  // namespace engine
