/*
 * Drives the memory extractor end to end: a scripted loopback server plays the chat model, a real
 * provider client talks to it, and the tests check both the returned changes and the request
 * bodies the server received. Each fixture test first scripts the reply for the chat path and then
 * calls Extract, either with a client that offers the tool or with one that only completes text.
 * The remaining tests need no server: they pin the prompt texts, the recall query and the tool
 * schema exactly, and run the engine's fact finder on a temporary folder.
 */
#include "clients/agent/desktop/internal/memory/extraction/memory_agent.h"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/testing/test_server.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/memory/extraction/provider_client_test_util.h"
#include "clients/agent/desktop/internal/memory/store_test_util.h"

namespace desktop::memory {
namespace {

using ::base::testing::IsOk;
using base::testing::Reply;
using base::testing::TestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The exchange used throughout. Its ids show up in expected values: session "s1" and message 3
// give the fact source "llm:s1:3" and the prompt lines "Session: s1" and "Message: 3".
TurnInput Turn() {
  TurnInput t;
  t.session_id = "s1";
  t.message_id = 3;
  t.user_text = "I teach maths";
  t.assistant_text = "Noted.";
  return t;
}

// The scripted reply has to be set before Extract is called, since the request goes out during
// that call. The server also keeps the requests it received, which some tests parse afterwards.
class MemoryAgentTest : public ::testing::Test {
 protected:
  // The model answers every request by calling record_memories with `arguments`.
  void AnswerWithTool(std::string arguments) {
    server_.On(kChatPath, Reply::Json(testing::ToolCallReply("record_memories", arguments)));
  }
  // The reply carries no tool call. With the completing client this is the normal answer; with the
  // tool client it exercises the fallback to the reply text.
  void AnswerWithText(std::string text) {
    server_.On(kChatPath, Reply::Json(testing::TextReply(text)));
  }

  // Goes through CallTool, as the client made here implements ToolCaller. The finder is null, so
  // the prompt holds no existing facts.
  base::Result<MemoryExtraction> ExtractWithTools(const TurnInput& turn = Turn()) {
    auto agent = NewMemoryAgentWithFinder(testing::NewProviderToolClient(server_), nullptr);
    return agent->Extract(ctx_, turn);
  }

  static constexpr char kChatPath[] = "/v1/chat/completions";
  TestServer server_;
  base::Context ctx_;
};

// One change sent by the model and the fact expected from it. When `kept` is false the test stops
// after checking that nothing came back, so such cases leave the later fields at their defaults.
struct NormalizeCase {
  std::string name;
  std::string change;  // one element of "facts"
  bool kept;
  std::string action = "ADD";
  double confidence = 0;
  std::string category;
  std::string tier;
  std::string privacy = "personal";
  int expires_days = 0;  // 0: no expiry
};

class NormalizeTest : public MemoryAgentTest,
                      public ::testing::WithParamInterface<NormalizeCase> {};

// Sends a single change through the tool path and compares the normalised result. The clock is
// read before and after the call because the extractor stamps the fact with its own time.
TEST_P(NormalizeTest, Normalizes) {
  const NormalizeCase& c = GetParam();
  AnswerWithTool(R"({"facts":[)" + c.change + "]}");
  const Time before = SystemNow();
  auto got = ExtractWithTools();
  const Time after = SystemNow();
  ASSERT_THAT(got, IsOk());
  if (!c.kept) {
    EXPECT_THAT(got->facts, IsEmpty());
    return;
  }
  ASSERT_EQ(got->facts.size(), 1u);
  const FactChange& change = got->facts[0];
  const Fact& f = change.fact;
  EXPECT_EQ(change.action, c.action);
  // Exact comparison works because the expected number is either the one sent, such as 0.9, or the
  // default 0.8.
  EXPECT_EQ(f.confidence, c.confidence);
  EXPECT_EQ(f.category, c.category);
  EXPECT_EQ(f.tier, c.tier);
  EXPECT_EQ(f.privacy, c.privacy);
  // Built from the exchange, not from the reply: "llm:", the session id and the message id.
  EXPECT_EQ(f.source, "llm:s1:3");
  ASSERT_TRUE(f.created_at.has_value());
  // A fresh fact carries one single timestamp in all three fields, so they must be equal and not
  // just close.
  EXPECT_EQ(f.created_at, f.updated_at);
  EXPECT_EQ(f.created_at, f.last_access);
  if (c.expires_days == 0) {
    EXPECT_EQ(f.expires_at, std::nullopt);
  } else {
    ASSERT_TRUE(f.expires_at.has_value());
    // The expiry counts from the fact's own creation time. With 7 days it is created_at plus 7
    // days, and it must also lie between `before` plus 7 days and `after` plus 7 days.
    EXPECT_EQ(*f.expires_at, AddDays(*f.created_at, c.expires_days));
    EXPECT_GE(*f.expires_at, AddDays(before, c.expires_days));
    EXPECT_LE(*f.expires_at, AddDays(after, c.expires_days));
  }
}

// Builds one element of "facts" with valid subject, predicate and object. `fact_fields` is pasted
// in after the object, so it must be empty or start with a comma: Change("ADD",
// R"(,"confidence":0.7)") ends the fact with "object":"o","confidence":0.7. The doubled braces are
// fmt's escape for literal ones.
std::string Change(std::string action, std::string fact_fields) {
  return fmt::format(
      R"({{"action":"{}","fact":{{"subject":"User","predicate":"p","object":"o"{}}},"reason":"r"}})",
      action, fact_fields);
}

// The confidence limit is inclusive: 0.69 is dropped and 0.7 is kept. A missing confidence and one
// above 1 both become 0.8, so 1.5 is replaced and not clamped to 1. Actions are trimmed and
// compared without regard to case, and an unknown one counts as ADD. The category defaults to
// "preference"; the tier follows from the category ("decision" gives "identity", "goal" and
// "preference" give "task") unless the model sent one. An expiry of 0 days means no expiry, not an
// immediate one.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeTest,
    ::testing::ValuesIn(std::vector<NormalizeCase>{
        {"below_min_confidence", Change("ADD", R"(,"confidence":0.69)"), false},
        {"at_min_confidence", Change("ADD", R"(,"category":"goal","confidence":0.7)"), true, "ADD",
         0.7, "goal", "task"},
        {"missing_confidence", Change("ADD", ""), true, "ADD", 0.8, "preference", "task"},
        {"confidence_above_one", Change("ADD", R"(,"confidence":1.5)"), true, "ADD", 0.8,
         "preference", "task"},
        {"action_trimmed_upper", Change("add ", R"(,"confidence":0.9)"), true, "ADD", 0.9,
         "preference", "task"},
        {"unknown_action_adds", Change("forget", ""), true, "ADD", 0.8, "preference", "task"},
        {"delete", Change("delete", ""), true, "DELETE", 0.8, "preference", "task"},
        {"update", Change("Update", ""), true, "UPDATE", 0.8, "preference", "task"},
        {"decision_is_identity", Change("ADD", R"(,"category":"decision")"), true, "ADD", 0.8,
         "decision", "identity"},
        {"tier_kept_when_sent", Change("ADD", R"(,"category":"decision","tier":"session")"), true,
         "ADD", 0.8, "decision", "session"},
        {"privacy_kept", Change("ADD", R"(,"privacy":"shared")"), true, "ADD", 0.8, "preference",
         "task", "shared"},
        {"expires_in_seven_days", Change("ADD", R"(,"expires_in_days":7)"), true, "ADD", 0.8,
         "preference", "task", "personal", 7},
        {"expires_zero_never", Change("ADD", R"(,"expires_in_days":0)"), true, "ADD", 0.8,
         "preference", "task"},
        {"empty_object_dropped",
         R"({"action":"ADD","fact":{"subject":"User","predicate":"p","object":""}})", false},
        {"defaults_for_subject_and_predicate",
         R"({"action":"ADD","fact":{"object":"tea","source":"model"}})", true, "ADD", 0.8,
         "preference", "task"},
    }),
    [](const auto& info) { return info.param.name; });

// Only the object is indispensable: a missing subject or predicate is filled in. The source sent
// by the model is replaced, so a fact always points to the exchange it came from.
TEST_F(MemoryAgentTest, DefaultsSubjectAndPredicateAndOverridesSource) {
  AnswerWithTool(R"({"facts":[{"action":"ADD","fact":{"object":"tea","source":"model"}}]})");
  auto got = ExtractWithTools();
  ASSERT_THAT(got, IsOk());
  ASSERT_EQ(got->facts.size(), 1u);
  EXPECT_EQ(got->facts[0].fact.subject, "User");
  EXPECT_EQ(got->facts[0].fact.predicate, "is noted as");
  EXPECT_EQ(got->facts[0].fact.source, "llm:s1:3");
}

// Sends 13 changes: one with an empty object, then o0 to o11. The default cap of 10 applies to the
// valid ones in the order sent, so o0 to o9 stay and o10 and o11 are cut. If the dropped change
// used up a place, the last one kept would be o8.
TEST_F(MemoryAgentTest, KeepsAtMostMaxOpsChanges) {
  std::string facts = R"({"action":"ADD","fact":{"object":""}})";  // dropped, not counted
  for (int i = 0; i < 12; ++i) {
    // The leading comma fits because the list already starts with the invalid change.
    facts +=
        fmt::format(R"(,{{"action":"ADD","fact":{{"predicate":"p{}","object":"o{}"}}}})", i, i);
  }
  AnswerWithTool(R"({"facts":[)" + facts + "]}");
  auto got = ExtractWithTools();
  ASSERT_THAT(got, IsOk());
  ASSERT_EQ(got->facts.size(), 10u);
  EXPECT_EQ(got->facts.front().fact.object, "o0");
  EXPECT_EQ(got->facts.back().fact.object, "o9");
}

// The model's "session_id" must not win: the episode belongs to the session of the exchange, "s1",
// and not to "other". Privacy, which the reply leaves out, becomes "personal".
TEST_F(MemoryAgentTest, EpisodeGetsSessionAndDefaults) {
  AnswerWithTool(
      R"({"facts":[],"episode":{"title":"Goal","event_type":"goal","content":"wants calculus","session_id":"other"}})");
  auto got = ExtractWithTools();
  ASSERT_THAT(got, IsOk());
  EXPECT_THAT(got->facts, IsEmpty());
  ASSERT_TRUE(got->episode.has_value());
  EXPECT_EQ(got->episode->session_id, "s1");
  EXPECT_EQ(got->episode->privacy, "personal");
  EXPECT_EQ(got->episode->title, "Goal");
  EXPECT_EQ(got->episode->event_type, "goal");
  EXPECT_TRUE(got->episode->created_at.has_value());
}

// A reply given as plain text, with the outcome of decoding it.
struct ReplyCase {
  std::string name;
  std::string reply;         // the model's text answer through Complete
  std::string error_prefix;  // empty: succeeds with no changes and no episode
};

class ReplyTextTest : public MemoryAgentTest, public ::testing::WithParamInterface<ReplyCase> {};

// Uses the client without tools, so the text reaches the decoder through Complete.
TEST_P(ReplyTextTest, Decodes) {
  AnswerWithText(GetParam().reply);
  auto agent = NewMemoryAgentWithFinder(testing::NewProviderClient(server_), nullptr);
  auto got = agent->Extract(ctx_, Turn());
  if (!GetParam().error_prefix.empty()) {
    ASSERT_THAT(got, Not(IsOk()));
    // Only the prefix is compared, which leaves the wording of the parser's own message free to
    // change.
    EXPECT_THAT(got.error().message(), StartsWith(GetParam().error_prefix));
    return;
  }
  ASSERT_THAT(got, IsOk());
  EXPECT_THAT(got->facts, IsEmpty());
  EXPECT_FALSE(got->episode.has_value());
}

// Code fences around the JSON are accepted with or without a language tag, and both "facts" and
// "episode" may be missing or, for the episode, null. A value of the wrong type fails the whole
// reply: the confidence "high" is an error, whereas the number 1.5 in the cases above is merely
// replaced.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyTextTest,
    ::testing::ValuesIn(std::vector<ReplyCase>{
        {"json_fence", "```json\n{\"facts\":[]}\n```", ""},
        {"plain_fence", "```\n{\"facts\":[]}\n```", ""},
        {"null_episode", R"({"facts":[],"episode":null})", ""},
        {"no_facts_key", R"({"episode":null})", ""},
        {"prose", "Nothing worth remembering here.", "parse extraction: "},
        {"array", "[]", "parse extraction: "},
        {"facts_not_a_list", R"({"facts":"none"})", "parse extraction: "},
        {"confidence_as_text",
         R"({"facts":[{"action":"ADD","fact":{"object":"x","confidence":"high"}}]})",
         "parse extraction: "},
    }),
    [](const auto& info) { return info.param.name; });

// Both paths must send the same prompts and decode the answer alike; they differ only in how the
// answer is asked for.
TEST_F(MemoryAgentTest, CompletePathDecodesLikeTheToolPath) {
  AnswerWithText(R"({"facts":[{"action":"ADD","fact":{"object":"tea","confidence":0.9}}]})");
  auto agent = NewMemoryAgentWithFinder(testing::NewProviderClient(server_), nullptr);
  auto got = agent->Extract(ctx_, Turn());
  ASSERT_THAT(got, IsOk());
  ASSERT_EQ(got->facts.size(), 1u);
  EXPECT_EQ(got->facts[0].fact.object, "tea");

  // The same two prompts, without any tool.
  ASSERT_EQ(server_.requests().size(), 1u);
  auto body = base::json::Parse(server_.requests()[0].body);
  ASSERT_THAT(body, IsOk());
  // Find yields null for a missing key, so this checks that no tools were offered.
  EXPECT_EQ(body->Find("tools"), nullptr);
  const auto& messages = body->Find("messages")->AsArray();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].Find("content")->GetString(), ExtractionSystemPrompt());
  // The empty fact list matches the agent's null finder.
  EXPECT_EQ(messages[1].Find("content")->GetString(), BuildExtractionUserPrompt(Turn(), {}));
}

// Requiring a tool call while offering a single tool leaves the model no other one to pick, so
// both halves are checked in the body actually sent.
TEST_F(MemoryAgentTest, ToolPathOffersOnlyRecordMemoriesAsRequired) {
  AnswerWithTool(R"({"facts":[]})");
  ASSERT_THAT(ExtractWithTools(), IsOk());
  ASSERT_EQ(server_.requests().size(), 1u);
  auto body = base::json::Parse(server_.requests()[0].body);
  ASSERT_THAT(body, IsOk());
  EXPECT_EQ(body->Find("tool_choice")->GetString(), "required");
  const auto& tools = body->Find("tools")->AsArray();
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0].Find("function")->Find("name")->GetString(), "record_memories");
  // The key has to be absent altogether; even "stream": false would fail here.
  EXPECT_EQ(body->Find("stream"), nullptr);
}

// A model may answer in text although a tool call was required. That text is decoded like a
// completed reply, fence included, so the fact is not lost.
TEST_F(MemoryAgentTest, ToolPathWithoutToolCallDecodesTheText) {
  AnswerWithText("```json\n{\"facts\":[{\"action\":\"ADD\",\"fact\":{\"object\":\"tea\"}}]}\n```");
  auto got = ExtractWithTools();
  ASSERT_THAT(got, IsOk());
  ASSERT_EQ(got->facts.size(), 1u);
}

// The prefix "parse extraction" marks replies that arrived but could not be decoded. A failed
// request must not carry it, or the two kinds of failure could not be told apart.
TEST_F(MemoryAgentTest, RequestFailureIsReturnedUnchanged) {
  server_.On(kChatPath, Reply::Json(R"({"error":{"message":"overloaded"}})", 500));
  auto got = ExtractWithTools();
  ASSERT_THAT(got, Not(IsOk()));
  EXPECT_THAT(got.error().message(), ::testing::Not(StartsWith("parse extraction")));
}

// Having no client is a valid setup and not an error: the call succeeds with an empty result.
TEST(MemoryAgentNoClientTest, ExtractsNothing) {
  MemoryAgent agent(nullptr, nullptr, 10, 0.7);
  auto got = agent.Extract(base::Context(), Turn());
  ASSERT_THAT(got, IsOk());
  EXPECT_THAT(got->facts, IsEmpty());
  EXPECT_FALSE(got->episode.has_value());
}

// Values outside 0..1 move to the nearer end: 1.5 becomes 1 and -1 becomes 0.
TEST(MemoryAgentOptionsTest, SetMinConfidenceClamps) {
  MemoryAgent agent(nullptr, nullptr, 10, 0.7);
  agent.SetMinConfidence(1.5);
  EXPECT_EQ(agent.min_confidence(), 1.0);
  agent.SetMinConfidence(-1);
  EXPECT_EQ(agent.min_confidence(), 0.0);
}

// Gives the same answer, facts or error, to each call and keeps the queries it was asked.
class RecordingFinder : public FactFinder {
 public:
  explicit RecordingFinder(base::Result<std::vector<Fact>> answer) : answer_(std::move(answer)) {}
  base::Result<std::vector<Fact>> FindExisting(const base::Context&,
                                               std::string_view query) override {
    // Stored as a string of its own, because the view may not outlive the call.
    queries.emplace_back(query);
    return answer_;
  }
  std::vector<std::string> queries;

 private:
  base::Result<std::vector<Fact>> answer_;
};

// Covers the finder's part in Extract: which query it receives, where its facts end up in the
// prompt, and that an extraction still succeeds when the lookup fails.
TEST_F(MemoryAgentTest, ExistingFactsReachThePromptAndAFailedLookupIsIgnored) {
  Fact known;
  known.subject = "User";
  known.predicate = "teaches";
  known.object = "maths";
  auto finder = std::make_shared<RecordingFinder>(std::vector<Fact>{known});
  AnswerWithTool(R"({"facts":[]})");
  TurnInput turn = Turn();
  // The fields used here are the tool's name first and its output third. "read" has no output and
  // so adds nothing to the query, not even a second blank.
  turn.tool_results = {{"read", "{}", "", ""}, {"grep", "{}", "hit", ""}};
  auto agent = NewMemoryAgentWithFinder(testing::NewProviderToolClient(server_), finder);
  ASSERT_THAT(agent->Extract(ctx_, turn), IsOk());
  EXPECT_THAT(finder->queries, ElementsAre("I teach maths Noted. hit"));
  auto body = base::json::Parse(server_.requests()[0].body);
  ASSERT_THAT(body, IsOk());
  EXPECT_THAT(std::string(*body->Find("messages")->AsArray()[1].Find("content")->GetString()),
              HasSubstr("Existing memories (already stored; do not duplicate these):\n"
                        "- User teaches maths\n\n"));

  // Facts from the store only help the model avoid duplicates, so a failing store must not cost
  // the exchange its extraction.
  auto failing = std::make_shared<RecordingFinder>(base::Fail("locked"));
  auto agent2 = NewMemoryAgentWithFinder(testing::NewProviderToolClient(server_), failing);
  ASSERT_THAT(agent2->Extract(ctx_, turn), IsOk());
}

// The closing lines of the user prompt, compared literally. The Chinese part asks the model to
// judge whether the conversation holds anything worth keeping long term (identity, goals,
// preferences, weak points, decisions), to check "Existing memories" first and not ADD known facts
// again, and to return {"facts":[]} if there is nothing new.
const char kInstructionLine[] =
    "请判断以上对话中是否有需要长期保存的记忆（身份、目标、偏好、薄弱点、决定等）。存储前先检查 "
    "Existing memories，已存在的事实不要重复 ADD。如果没有新的可存记忆，请返回 "
    "{\"facts\":[]}。\n"
    "Return memories as JSON only:";

// Without facts or tool results their headings are left out too, so no empty section reaches the
// model.
TEST(ExtractionPromptTest, UserPromptWithoutFactsOrTools) {
  EXPECT_EQ(BuildExtractionUserPrompt(Turn(), {}), std::string("Session: s1\nMessage: 3\n\n"
                                                               "User:\nI teach maths\n\n"
                                                               "Assistant:\nNoted.\n\n") +
                                                       kInstructionLine);
}

// Fixes the order of the sections and the shortening of tool outputs, which are cut to at most 300
// bytes and then marked with "...".
TEST(ExtractionPromptTest, UserPromptWithFactsAndTools) {
  Fact a;
  a.subject = "User";
  a.predicate = "likes";
  a.object = "tea";
  Fact b = a;
  b.predicate = "teaches";
  b.object = "maths";
  TurnInput turn = Turn();
  // The second output is one byte too long, so 300 of its 301 bytes remain. The third has 299
  // bytes plus a character of three bytes in UTF-8, 302 in all: a cut at 300 would split that
  // character, so it is dropped whole and 299 bytes remain. Counted in characters it would be
  // exactly 300 and stay uncut.
  turn.tool_results = {{"memory_note", "{}", "Remembered", ""},
                       {"read", "{}", std::string(301, 'x'), ""},
                       {"grep", "{}", std::string(299, 'y') + "物", ""}};
  EXPECT_EQ(BuildExtractionUserPrompt(turn, {a, b}),
            "Session: s1\nMessage: 3\n\n"
            "Existing memories (already stored; do not duplicate these):\n"
            "- User likes tea\n- User teaches maths\n\n"
            "User:\nI teach maths\n\n"
            "Assistant:\nNoted.\n\n"
            "Tool results:\n"
            "- memory_note: Remembered\n"
            "- read: " +
                std::string(300, 'x') +
                "...\n"
                "- grep: " +
                std::string(299, 'y') +
                "...\n"
                "\n" +
                kInstructionLine);
}

// The user text is empty here, so the query must begin with "answer" and not with a blank.
TEST(ExtractionPromptTest, RecallQuerySkipsEmptyParts) {
  TurnInput turn;
  turn.assistant_text = "answer";
  turn.tool_results = {{"a", "", "", ""}, {"b", "", "out", ""}};
  EXPECT_EQ(BuildExtractionRecallQuery(turn), "answer out");
}

// Checks for the headings and key terms instead of the full text, so the prompt can be reworded as
// long as these parts stay. The long list of predicates must match word for word and in this
// order.
TEST(ExtractionPromptTest, SystemPromptNamesTheRules) {
  const std::string& p = ExtractionSystemPrompt();
  for (const char* part :
       {"What counts as durable memory:", "Do NOT store:", "Formatting rules:", "Example:",
        "record_memories", "Existing memories", "UPDATE", "DELETE", "expires_in_days",
        "name, works_as, studies_at, teaches, likes, prefers, wants_to_learn, struggles_with, "
        "goal, uses, decided"}) {
    EXPECT_THAT(p, HasSubstr(part));
  }
  // The example payload is a valid record_memories call.
  size_t at = p.find("{\"facts\"");
  // Parsing runs from the first {"facts" to the end of the prompt. The example therefore has to
  // stay the last thing in it, and no earlier passage may contain that same opening.
  ASSERT_NE(at, std::string::npos);
  EXPECT_THAT(base::json::Parse(p.substr(at)), IsOk());
}

// The schema is compared as text, so indentation and the alphabetical order of the keys count as
// well. It is stricter than the decoder: subject and predicate are required here yet filled in
// when missing. It also does not offer "tier", although a tier that is sent is kept.
TEST(RecordMemoriesToolTest, Golden) {
  ToolSchema tool = RecordMemoriesTool();
  EXPECT_EQ(tool.name, "record_memories");
  EXPECT_EQ(tool.description,
            "Record durable memories extracted from the conversation turn. Only emit new facts; "
            "skip duplicates already shown in Existing memories.");
  EXPECT_EQ(tool.input_schema, R"GOLDEN({
  "properties": {
    "episode": {
      "properties": {
        "content": {
          "type": "string"
        },
        "event_type": {
          "enum": [
            "goal",
            "correction",
            "milestone",
            "tool_use",
            "interaction"
          ],
          "type": "string"
        },
        "privacy": {
          "enum": [
            "private",
            "personal",
            "shared"
          ],
          "type": "string"
        },
        "title": {
          "type": "string"
        }
      },
      "required": [
        "title",
        "event_type",
        "content"
      ],
      "type": [
        "object",
        "null"
      ]
    },
    "facts": {
      "items": {
        "properties": {
          "action": {
            "enum": [
              "ADD",
              "UPDATE",
              "DELETE"
            ],
            "type": "string"
          },
          "fact": {
            "properties": {
              "category": {
                "enum": [
                  "user_profile",
                  "preference",
                  "goal",
                  "weakness",
                  "pattern",
                  "decision",
                  "content",
                  "relationship"
                ],
                "type": "string"
              },
              "confidence": {
                "maximum": 1,
                "minimum": 0,
                "type": "number"
              },
              "expires_in_days": {
                "minimum": 0,
                "type": "integer"
              },
              "object": {
                "type": "string"
              },
              "predicate": {
                "type": "string"
              },
              "privacy": {
                "enum": [
                  "private",
                  "personal",
                  "shared"
                ],
                "type": "string"
              },
              "subject": {
                "type": "string"
              }
            },
            "required": [
              "subject",
              "predicate",
              "object"
            ],
            "type": "object"
          },
          "reason": {
            "type": "string"
          }
        },
        "required": [
          "action",
          "fact"
        ],
        "type": "object"
      },
      "type": "array"
    }
  },
  "required": [
    "facts"
  ],
  "type": "object"
})GOLDEN");
}

// The finder is created before the reset and used after it, which shows that it looks up the
// engine's current store on each call and does not hold on to the first one.
TEST(EngineFactFinderTest, SearchesTheCurrentFactStore) {
  // Declared first so that it is destroyed last, after the engine and the finder working in it.
  testing::TempFolder folder;
  auto engine = NewEngineAt(folder.path());
  ASSERT_THAT(engine, IsOk());
  ASSERT_THAT((*engine)->Note(base::Context(), "goal", "User", "wants", "calculus", "s"), IsOk());
  auto finder = NewEngineFactFinder(*engine);
  // A fact is already stored at this point, so the empty result comes from the empty query and not
  // from an empty store.
  auto none = finder->FindExisting(base::Context(), "");
  ASSERT_THAT(none, IsOk());
  EXPECT_THAT(*none, IsEmpty());
  ASSERT_THAT((*engine)->Reset(base::Context()), IsOk());
  ASSERT_THAT((*engine)->Note(base::Context(), "goal", "User", "wants", "algebra", "s"), IsOk());
  // The query names both objects. Only "algebra" may come back, as "calculus" was noted before the
  // reset.
  auto found = finder->FindExisting(base::Context(), "algebra calculus");
  ASSERT_THAT(found, IsOk());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].object, "algebra");
}

}  // namespace
}  // namespace desktop::memory
