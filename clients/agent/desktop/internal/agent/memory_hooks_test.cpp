/*
 * Tests the memory hooks at two depths. The tables call the helpers directly, and the client test
 * checks the requests that reach a local server. The MemoryTurnTest cases run whole agent turns
 * against a real memory engine, with scripted or served model replies, and look at the view, the
 * prompts and the stored facts. Extraction runs from a queue beside the turns, so those cases
 * close the agent, which works the queue off, before they read extraction prompts.
 */
#include "clients/agent/desktop/internal/agent/memory_hooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/json/reader.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/agent/agent.h"
#include "clients/agent/desktop/internal/agent/agent_testing.h"
#include "clients/agent/desktop/internal/memory/engine/engine.h"
#include "engine/provider/openai/openai.h"

namespace desktop::agent {
namespace {

using ::base::testing::IsOk;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Builds a message from the fields the helpers read. A tool message made without call_id stands
// for a result that cannot be tied to a call.
types::Message HookMsg(std::string role, std::string content, std::string call_id = "") {
  types::Message m;
  m.role = std::move(role);
  m.content = std::move(content);
  m.tool_call_id = std::move(call_id);
  return m;
}

// An assistant message that asks for tools; empty content makes it a reply of calls alone, which
// does not count as an answer.
types::Message Calls(std::string content, std::vector<types::ToolCall> calls) {
  types::Message m = HookMsg("assistant", std::move(content));
  m.tool_calls = std::move(calls);
  return m;
}

TEST(BuildRecallQueryTest, Table) {
  struct Case {
    std::string name;
    std::vector<types::Message> messages;
    std::string query;
  };
  // In the second case the walk goes back over five, four, the blank, three and two; that makes
  // four texts, so "one" is never reached. In the last case the leading blanks go first, then 1999
  // letters and a two-byte character make 2001 bytes. A cut at 2000 would split that character, so
  // it is dropped whole and 1999 bytes remain.
  const std::vector<Case> cases = {
      {"first message alone", {HookMsg("user", "  hello  ")}, "hello"},
      {"blank text skipped, fifth-last taken",
       {HookMsg("user", "one"), HookMsg("assistant", "two"), HookMsg("user", "three"),
        HookMsg("assistant", "   "), HookMsg("user", "four"), HookMsg("assistant", "five")},
       "two\nthree\nfour\nfive"},
      {"system and tool never count",
       {HookMsg("system", "# Relevant Memories\n\nold"), HookMsg("user", "q"),
        HookMsg("tool", "result", "c"), HookMsg("assistant", "a")},
       "q\na"},
      {"nothing", {HookMsg("system", "x"), HookMsg("user", " ")}, ""},
      {"a long paste gives its start",
       {HookMsg("user", "  " + std::string(kRecallQueryTextBytes - 1, 'a') + "\u00e9" +
                            std::string(200 * 1024, 'b'))},
       std::string(kRecallQueryTextBytes - 1, 'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildRecallQuery(c.messages), c.query) << c.name;
}

TEST(MemoryMessageTest, HeadingBlockAndClosingSentence) {
  types::Message m = MemoryMessage("## Relevant Facts\n- x\n");
  EXPECT_EQ(m.role, "system");
  // The block's own line feed and the two added after it give the three in a row expected here.
  EXPECT_EQ(m.content,
            "# Relevant Memories\n\n## Relevant Facts\n- x\n\n\nUse the above memories when "
            "answering, and update them if the user corrects anything.");
}

TEST(BuildLastTurnInputTest, Table) {
  struct Case {
    std::string name;
    std::vector<types::Message> messages;
    std::string user;
    std::string assistant;
    int64_t id;
    std::vector<std::string> results;  // "name=output"
  };
  // In the first case the last user message is at 4 and the final text at 9. The results at 6 and
  // 7 get their names from the calls at 5, the one at 8 has no call id and is skipped, and
  // everything before 4 belongs to the older exchange. In the reminder case the user message at 2
  // is passed over, so the question is the one at 0 and the answer the one at 3.
  const std::vector<Case> cases = {
      {"results named by their calls",
       {HookMsg("user", "old"), Calls("", {{"p1", "ls", "{}"}}), HookMsg("tool", "previous", "p1"),
        HookMsg("assistant", "old answer"), HookMsg("user", "new"),
        Calls("checking", {{"c1", "read", "{}"}, {"c2", "grep", "{}"}}),
        HookMsg("tool", "file text", "c1"), HookMsg("tool", "matches", "c2"),
        HookMsg("tool", "no id"), HookMsg("assistant", "final")},
       "new",
       "final",
       9,
       {"read=file text", "grep=matches"}},
      {"tool-only first reply hands nothing",
       {HookMsg("user", "q"), Calls("", {{"c1", "ls", "{}"}}), HookMsg("tool", "out", "c1")},
       "q",
       "",
       -1,
       {}},
      {"results after the answer wait",
       {HookMsg("user", "q"), Calls("let me look", {{"c1", "ls", "{}"}}),
        HookMsg("tool", "out", "c1")},
       "q",
       "let me look",
       1,
       {}},
      {"reminder is not the user's message",
       {HookMsg("user", "real"), HookMsg("assistant", ""),
        HookMsg("user", engine::loop::kEmptyReplyReminder), HookMsg("assistant", "answer")},
       "real",
       "answer",
       3,
       {}},
      {"no user message", {HookMsg("assistant", "hi")}, "", "hi", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The session id is passed through unchanged, whatever the messages hold.
    memory::TurnInput turn = BuildLastTurnInput(c.messages, "agent-uuid");
    EXPECT_EQ(turn.session_id, "agent-uuid");
    EXPECT_EQ(turn.user_text, c.user);
    EXPECT_EQ(turn.assistant_text, c.assistant);
    EXPECT_EQ(turn.message_id, c.id);
    std::vector<std::string> results;
    for (const auto& r : turn.tool_results) {
      results.push_back(r.tool_name + "=" + r.output);
      // BuildLastTurnInput fills in only the name and output of a result.
      EXPECT_EQ(r.input, "");
      EXPECT_EQ(r.error, "");
    }
    EXPECT_EQ(results, c.results);
  }
}

// The blanks and the line feed around the inner JSON are there to show that the reply gets
// trimmed.
constexpr char kTextReply[] =
    R"({"choices":[{"message":{"role":"assistant","content":"  {\"facts\":[]}\n"},"finish_reason":"stop"}]})";

TEST(ProviderLLMClientTest, CompleteAndForcedToolCallOverTheOpenAIClient) {
  base::testing::TestServer server;
  // The replies are used in order: text for Complete, text again for the first CallTool, and two
  // tool calls for the second.
  server.On("/v1/chat/completions",
            {base::testing::Reply::Json(kTextReply), base::testing::Reply::Json(kTextReply),
             base::testing::Reply::Json(
                 R"({"choices":[{"message":{"role":"assistant","content":"","tool_calls":[)"
                 R"({"id":"t0","type":"function","function":{"name":"other","arguments":"{}"}},)"
                 R"({"id":"t1","type":"function","function":{"name":"record_memories",)"
                 R"("arguments":"{\"facts\":[1]}"}}]},"finish_reason":"tool_calls"}]})")});
  // The provider adds the rest of the path to this base, which leads to the route set up above.
  engine::provider::ProviderConfig config{
      .api_key = "k", .model = "m", .base_url = server.Url("/v1")};
  ProviderLLMClient client(engine::provider::openai::NewOpenAIProvider(config));
  const auto ctx = base::Context::Background();
  auto text = client.Complete(ctx, "system words", "user words");
  ASSERT_THAT(text, IsOk());
  EXPECT_EQ(*text, R"({"facts":[]})");
  memory::ToolSchema tool = memory::RecordMemoriesTool();
  // The tool was offered but the model answered in text, so the trimmed text comes back instead of
  // an error.
  auto answered_with_text = client.CallTool(ctx, "sys", "usr", tool);
  ASSERT_THAT(answered_with_text, IsOk());
  EXPECT_EQ(*answered_with_text, R"({"facts":[]})");
  auto called = client.CallTool(ctx, "sys", "usr", tool);
  ASSERT_THAT(called, IsOk());
  // The reply names the tool "other" first; its input must not be returned just because it leads
  // the list.
  EXPECT_EQ(*called, R"({"facts":[1]})");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  auto plain = *base::json::Parse(requests[0].body);
  // Request 0 came from Complete, which must offer no tools at all.
  EXPECT_EQ(plain.Find("tools"), nullptr);
  auto messages = plain.Find("messages")->AsArray();
  // The system prompt has its own field in the request, yet goes out over this API as the first
  // message, ahead of the single user message.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(*messages[0].Find("content")->GetString(), "system words");
  EXPECT_EQ(*messages[1].Find("content")->GetString(), "user words");
  // Request 2 is the second CallTool: one tool offered, and the model told that it has to call
  // one.
  auto forced = *base::json::Parse(requests[2].body);
  EXPECT_EQ(*forced.Find("tool_choice")->GetString(), "required");
  ASSERT_EQ(forced.Find("tools")->AsArray().size(), 1u);
  EXPECT_EQ(*forced.Find("tools")->AsArray()[0].Find("function")->Find("name")->GetString(),
            "record_memories");
}

// A real memory engine in a temporary folder.
class MemoryTurnTest : public ::testing::Test {
 protected:
  // Each test opens its own engine in its own folder, so facts noted in one test cannot turn up in
  // another.
  void SetUp() override {
    auto engine = memory::NewEngineAt(dir_.path());
    ASSERT_THAT(engine, IsOk());
    engine_ = *engine;
  }
  // The result is ignored because the test with the failing recall has already closed the engine.
  // Agents are locals of the test bodies and are gone by now.
  void TearDown() override {
    (void)engine_->Close();  // the folder goes next
  }

  // Builds an agent on the shared engine_ with an empty tool registry. EXPECT is used because
  // ASSERT cannot stand in a function that returns a value.
  std::unique_ptr<BaseAgent> Make(std::shared_ptr<engine::provider::Provider> provider) {
    AgentOptions options;
    options.provider = std::move(provider);
    options.registry = tools::NewRegistry();
    options.memory_engine = engine_;
    auto made = BaseAgent::New(std::move(options));
    EXPECT_THAT(made, IsOk());
    return std::move(*made);
  }

  // Declared first and so destroyed last, after the fixture has let go of the engine that keeps
  // its files there.
  base::testing::ScopedTempDir dir_{"zk-memory"};
  std::shared_ptr<memory::Engine> engine_;
  std::shared_ptr<fakes::ScriptedProvider> provider_ = std::make_shared<fakes::ScriptedProvider>();
};

TEST_F(MemoryTurnTest, RecallAddsASystemMessageOnlyWhenSomethingIsFound) {
  auto agent = Make(provider_);
  std::vector<types::Message> persisted;
  // The hook captures persisted by reference and collects what would go to the transcript, in
  // order.
  agent->SetOnAddMessage([&](types::Message m) { persisted.push_back(std::move(m)); });
  provider_->Add(fakes::Text("hi"));
  ASSERT_THAT(agent->Run(base::Context::Background(), "what is my name"), IsOk());
  // Nothing is stored yet, so recall finds nothing and no system message may appear.
  for (const auto& m : agent->ViewSnapshot()) EXPECT_NE(m.role, "system");

  // Stored directly instead of through extraction, so the next turn has exactly one known fact to
  // find.
  ASSERT_THAT(
      engine_->Note(base::Context::Background(), "user_profile", "User", "name", "Mei", "test"),
      IsOk());
  provider_->Add(fakes::Text("You are Mei."));
  ASSERT_THAT(agent->Run(base::Context::Background(), "tell me my name"), IsOk());
  auto view = agent->ViewSnapshot();
  // Two messages from the first turn, then the memory message at 2, the question at 3 and the
  // answer at 4.
  ASSERT_EQ(view.size(), 5u);
  EXPECT_EQ(view[2].role, "system");
  EXPECT_THAT(view[2].content, StartsWith("# Relevant Memories\n\n## Relevant Facts\n"));
  EXPECT_THAT(view[2].content, HasSubstr("User name Mei"));
  EXPECT_EQ(view[3].content, "tell me my name");
  // Persisted like any other message, and sent to the model before the question.
  std::vector<std::string> roles;
  // Four bytes of content are enough to tell the messages apart; a shorter text such as "hi" is
  // taken whole.
  for (const auto& m : persisted) roles.push_back(m.role + ":" + m.content.substr(0, 4));
  EXPECT_THAT(roles, ElementsAre("user:what", "assistant:hi", "system:# Re", "user:tell",
                                 "assistant:You "));
  // The last message is the question, so the memories must be the one just before it.
  auto request = provider_->Requests().back();
  ASSERT_GE(request.messages.size(), 2u);
  EXPECT_EQ(request.messages[request.messages.size() - 2].role, "system");
}

TEST_F(MemoryTurnTest, FailingRecallIsReportedAndTheTurnGoesOn) {
  auto agent = Make(provider_);
  // Closed after the agent was built, so the agent still holds an engine but its lookup fails.
  ASSERT_THAT(engine_->Close(), IsOk());
  provider_->Add(fakes::Text("still here"));
  fakes::RecordingCallback cb;
  ASSERT_THAT(agent->RunWithCallback(base::Context::Background(), "hello", cb), IsOk());
  auto events = cb.events();
  ASSERT_FALSE(events.empty());
  // The failure comes first, as an event, and the turn still ends in "complete": a broken memory
  // costs the recall, not the answer.
  EXPECT_THAT(events.front(), StartsWith("error:recall memory: "));
  EXPECT_EQ(events.back(), "complete");
}

// The message ids named in the extraction prompts the worker sent.
std::vector<int64_t> HandedOver(fakes::ScriptedProvider& provider) {
  std::vector<int64_t> ids;
  // Ordinary chat requests have no such line and are skipped. The minus sign is allowed so that an
  // exchange handed over with id -1 would show up in the list.
  const std::regex message_line("\nMessage: (-?[0-9]+)\n");
  for (const auto& r : provider.WholeRequests()) {
    std::smatch m;
    const std::string& prompt = r.messages.at(0).content;
    if (std::regex_search(prompt, m, message_line)) ids.push_back(std::stoll(m[1]));
  }
  return ids;
}

// A tool that takes any object and gives a fixed text, so the expected tool results are known in
// advance.
class HookTool : public engine::tools::BaseTool {
 public:
  explicit HookTool(std::string name) : BaseTool(std::move(name), "d", R"({"type":"object"})") {}
  base::Result<std::string> Execute(const base::Context&, std::string_view) override {
    return std::string("looked up");
  }
};

TEST_F(MemoryTurnTest, ThreeRequestTurnHandsEachExchangeOverOnce) {
  AgentOptions options;
  options.provider = provider_;
  options.registry = tools::NewRegistry();
  // The tool has to be registered before the options are moved into the agent, which is why Make
  // is not used here.
  options.registry->Register(std::make_shared<HookTool>("lookup"));
  options.memory_engine = engine_;
  auto agent = std::move(*BaseAgent::New(std::move(options)));
  // The first two replies carry both text and a call, so each counts as an answer and also leads
  // to another request within the same turn.
  provider_->Add({{fakes::Content("let me check"), fakes::Call("c1", "lookup"), fakes::Done()}});
  provider_->Add({{fakes::Content("more"), fakes::Call("c2", "lookup"), fakes::Done()}});
  provider_->Add(fakes::Text("final"));
  ASSERT_THAT(agent->Run(base::Context::Background(), "find it"), IsOk());
  ASSERT_TRUE(agent->Close().has_value());  // works off the queue
  // The view is the question at 0, answers at 1, 3 and 5, and tool results at 2 and 4. Each answer
  // is handed over once, under its own index.
  EXPECT_THAT(HandedOver(*provider_), ElementsAre(1, 3, 5));
  // The last prompt still starts from the same question, as the turn has only one user message,
  // and names the results by their tool.
  std::string last = provider_->WholeRequests().back().messages.at(0).content;
  EXPECT_THAT(last, HasSubstr("User:\nfind it\n\nAssistant:\nfinal\n\n"));
  EXPECT_THAT(last, HasSubstr("Tool results:\n- lookup: looked up\n"));
}

TEST_F(MemoryTurnTest, ToolOnlyFirstReplyHandsNothingAtTheSecondStart) {
  AgentOptions options;
  options.provider = provider_;
  options.registry = tools::NewRegistry();
  options.registry->Register(std::make_shared<HookTool>("lookup"));
  options.memory_engine = engine_;
  auto agent = std::move(*BaseAgent::New(std::move(options)));
  // A call without text: at the next request there is no answer yet, so nothing may be handed
  // over.
  provider_->Add({{fakes::Call("c1", "lookup"), fakes::Done()}});
  provider_->Add(fakes::Text("done looking"));
  ASSERT_THAT(agent->Run(base::Context::Background(), "first"), IsOk());
  provider_->Add(fakes::Text("second answer"));
  ASSERT_THAT(agent->Run(base::Context::Background(), "second"), IsOk());
  ASSERT_THAT(agent->Close(), IsOk());
  // The first turn fills 0 to 3, with its only answer text at 3; the second adds its question at 4
  // and its answer at 5. An early handover would show as an extra -1.
  EXPECT_THAT(HandedOver(*provider_), ElementsAre(3, 5));
  // The previous exchange's tool result stays out of the second one.
  std::string second = provider_->WholeRequests().back().messages.at(0).content;
  EXPECT_THAT(second, ::testing::Not(HasSubstr("Tool results:")));
}

// The session's model behind the loopback server: streamed chat replies, and
// the extraction's forced tool call answered with one fact.
TEST_F(MemoryTurnTest, ResetWithAnAgentAliveThenATurnStillStoresAFact) {
  // Declared before the agent and so destroyed after it, which keeps the server up for as long as
  // the agent can send requests.
  base::testing::TestServer server;
  server.Handle("/v1/chat/completions", [](const base::testing::RecordedRequest& r) {
    // Chat and extraction share one path; the stream flag in the body tells them apart.
    if (r.body.find("\"stream\":true") != std::string::npos) {
      return base::testing::Reply::EventStream()
          .Data(R"({"choices":[{"delta":{"content":"Nice to meet you."}}]})")
          .Data(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})")
          .Data("[DONE]");
    }
    // One new fact with confidence 0.9, above the kMemoryMinConfidence of 0.7.
    return base::testing::Reply::Json(
        R"({"choices":[{"message":{"role":"assistant","content":"","tool_calls":[{"id":"t1",)"
        R"("type":"function","function":{"name":"record_memories","arguments":)"
        R"("{\"facts\":[{\"action\":\"ADD\",\"fact\":{\"category\":\"user_profile\",)"
        R"(\"subject\":\"User\",\"predicate\":\"studies_at\",\"object\":\"Riverside High\",)"
        R"(\"confidence\":0.9}}]}"}}]},"finish_reason":"tool_calls"}]})");
  });
  engine::provider::ProviderConfig config{
      .api_key = "k", .model = "m", .base_url = server.Url("/v1")};
  auto agent = Make(engine::provider::openai::NewOpenAIProvider(config));
  // The reset happens while the agent already holds the engine, so the turn below shows that the
  // agent goes on working with the emptied store.
  ASSERT_THAT(engine_->Reset(base::Context::Background()), IsOk());
  // Noted after the reset: only a lookup that follows the reset finds it.
  ASSERT_THAT(
      engine_->Note(base::Context::Background(), "user_profile", "User", "name", "Mei", "test"),
      IsOk());
  ASSERT_THAT(agent->Run(base::Context::Background(), "I am Mei and study at Riverside High"),
              IsOk());
  // Waits for the extraction; without it the request and the new fact might not be there yet.
  ASSERT_THAT(agent->Close(), IsOk());
  std::string extraction;
  for (const auto& r : server.requests()) {
    // Only the extraction request names this tool, which sets it apart from the chat request.
    if (r.body.find("record_memories") != std::string::npos) extraction = r.body;
  }
  // The body is raw JSON, so line feeds appear as a backslash and an n. The noted fact must be
  // listed as already stored.
  EXPECT_THAT(extraction, HasSubstr("Existing memories (already stored; do not duplicate these):"
                                    "\\n- User name Mei\\n"));
  auto exported = engine_->Export(base::Context::Background());
  ASSERT_THAT(exported, IsOk());
  ASSERT_TRUE(exported->facts.has_value());
  // A set makes the comparison independent of the order in which facts are exported. It must hold
  // both the noted fact and the extracted one.
  std::set<std::string> objects;
  for (const auto& f : *exported->facts) objects.insert(f.predicate + "=" + f.object);
  EXPECT_EQ(objects, (std::set<std::string>{"name=Mei", "studies_at=Riverside High"}));
}

}  // namespace
}  // namespace desktop::agent
