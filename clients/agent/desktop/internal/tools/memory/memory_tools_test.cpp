/*
 * Drives the three memory tools through Execute against a real engine kept in a temporary folder
 * and timed by a fake clock. The fixture's helpers seed facts, episodes and procedures straight
 * into the stores, and Run flattens a tool's result or failure into one string to compare. A table
 * of cases pins the exact answers; separate tests cover schemas, decoding failures, defaults and
 * expiry, a missing engine or missing stores, and use from several threads.
 */
#include "clients/agent/desktop/internal/tools/memory/memory_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/json/reader.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/memory/extraction/worker.h"
#include "clients/agent/desktop/internal/memory/store_test_util.h"

namespace desktop::tools::memory {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;

namespace mem = ::desktop::memory;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class MemoryToolsTest : public ::testing::Test {
 public:
  // A fatal failure here makes gtest skip the test body, so no test goes on with a null engine_.
  void SetUp() override {
    mem::EngineOptions options;
    // The stores take the time from clock_, so a test reaches an expiry with Advance instead of
    // waiting.
    options.store.now = clock_.AsClock();
    auto engine = mem::NewEngineAt(folder_.path() / "memory", options);
    ASSERT_THAT(engine, IsOk());
    engine_ = std::move(*engine);
  }

  // Writes one fact past the tools, because memory_note's input has no field for the confidence
  // that the recall cases depend on. A failed ASSERT leaves just this helper, not the calling
  // test.
  void Fact(std::string category, std::string subject, std::string predicate, std::string object,
            std::string privacy = "personal", double confidence = 0.8) {
    mem::Fact f;
    f.category = std::move(category);
    f.subject = std::move(subject);
    f.predicate = std::move(predicate);
    f.object = std::move(object);
    f.privacy = std::move(privacy);
    f.confidence = confidence;
    // Held until the helper returns, so the stores are released again before the test calls a
    // tool.
    auto stores = engine_->LockStores();
    ASSERT_THAT(stores.facts()->Apply(ctx_, {{"ADD", f, ""}}), IsOk());
  }

  void Episode(std::string title, std::string content) {
    auto stores = engine_->LockStores();
    ASSERT_TRUE(stores.episodes()
                    ->Record(ctx_, mem::Episode{.title = std::move(title),
                                                .content = std::move(content),
                                                .privacy = "personal"})
                    .has_value());
  }

  void Procedure(std::string name, std::string description) {
    auto stores = engine_->LockStores();
    ASSERT_THAT(
        stores.procedures()->Save(
            ctx_, mem::Procedure{.name = std::move(name), .description = std::move(description)}),
        IsOk());
  }

  // Both outcomes come back as text, which lets a case expect a failure in the same way as an
  // answer. The "error: " prefix is added here and is not part of the tool's message.
  std::string Run(Tool& tool, std::string_view input) {
    auto out = tool.Execute(ctx_, input);
    return out ? *out : "error: " + out.error().message();
  }

  // Members are destroyed in reverse order, so engine_ drops its reference before the clock it
  // reads and the folder that holds its files go away. Keep engine_ last.
  mem::testing::TempFolder folder_;
  mem::testing::FakeClock clock_;
  base::Context ctx_;
  std::shared_ptr<Engine> engine_;
};

TEST_F(MemoryToolsTest, NamesDescriptionsAndSchemas) {
  auto tools = NewMemoryTools(engine_);
  // Fatal, because the lines below index the vector. The order note, search, recall is part of
  // what is checked.
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0]->Name(), "memory_note");
  EXPECT_EQ(tools[1]->Name(), "memory_search");
  EXPECT_EQ(tools[2]->Name(), "memory_recall");
  EXPECT_THAT(tools[0]->Description(), StartsWith("Store a fact in long-term memory"));
  for (const auto& tool : tools) {
    // Pins the layout as well as the content: tab-indented, with "properties" as the first key.
    EXPECT_THAT(tool->InputSchema(), StartsWith("{\n\t\"properties\": {\n\t\t\"")) << tool->Name();
    auto schema = base::json::Parse(tool->InputSchema());
    ASSERT_THAT(schema, IsOk()) << tool->Name();
    EXPECT_EQ(schema->Find("type")->GetString(), "object");
  }
  // One schema is compared in full, so a change of key order, indentation or wording shows up
  // here. Keys are sorted at each level, for example default, description, type inside top_k.
  EXPECT_EQ(tools[1]->InputSchema(),
            "{\n\t\"properties\": {\n\t\t\"query\": {\n\t\t\t\"description\": \"A concise search "
            "query describing what you need to remember, e.g. 'user goals for BBO competition' or "
            "'calculus weaknesses'.\",\n\t\t\t\"type\": \"string\"\n\t\t},\n\t\t\"top_k\": "
            "{\n\t\t\t\"default\": 5,\n\t\t\t\"description\": \"Maximum number of memory items to "
            "return. Default 5.\",\n\t\t\t\"type\": \"integer\"\n\t\t}\n\t},\n\t\"required\": "
            "[\n\t\t\"query\"\n\t],\n\t\"type\": \"object\"\n}");
}

// One row of the answer table. A null setup means that the case runs on empty stores.
struct OutputCase {
  std::string name;
  std::function<void(MemoryToolsTest&)> setup;
  std::string tool;  // memory_note, memory_search or memory_recall
  std::string input;
  std::string want;  // "error: ..." for a failure
};

class ToolOutputTest : public MemoryToolsTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ToolOutputTest, Answers) {
  const OutputCase& c = GetParam();
  if (c.setup) c.setup(*this);
  // The tool is looked up by name, so a misspelt name in a row leaves the pointer null and stops
  // the case below instead of testing the wrong tool.
  std::shared_ptr<Tool> tool;
  for (auto& t : NewMemoryTools(engine_)) {
    if (t->Name() == c.tool) tool = t;
  }
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(Run(*tool, c.input), c.want);
}

// The rows are built before a fixture exists, which is why seeding is stored as a function that
// receives the fixture and runs inside the test.
std::vector<OutputCase> OutputCases() {
  // Confidences 0.9, 0.8 and 0.85 are given out of order, so the expected list goal, weakness,
  // preference differs from the order of insertion. Recalling "User" returns three facts despite
  // top_k 2, since the limit does not apply to an exact subject. "limits" is no fact's subject, so
  // it goes to the search, where top_k 1 keeps the weakness; the one shared fact does not mention
  // limits, so asking for shared finds nothing.
  auto user_facts = [](MemoryToolsTest& t) {
    t.Fact("goal", "User", "wants to learn", "calculus", "personal", 0.9);
    t.Fact("preference", "User", "likes", "worked examples", "shared", 0.8);
    t.Fact("weakness", "User", "struggles with", "limits", "personal", 0.85);
    t.Fact("content", "calculus", "covers", "limits and derivatives");
  };
  return {
      {"note_only_text", nullptr, "memory_note", R"({"text":"prefers short answers"})",
       "Remembered: [preference] User is noted as prefers short answers"},
      {"note_all_fields", nullptr, "memory_note",
       R"({"text":"olympiad","category":"odd","subject":"Mia","predicate":"aims at","privacy":"shared","expires_in_days":5})",
       "Remembered: [odd] Mia aims at olympiad"},
      {"note_without_text", nullptr, "memory_note", R"({"category":"goal"})",
       "error: text is required"},
      {"note_not_an_object", nullptr, "memory_note", R"(["text"])",
       "error: failed to parse input: cannot unmarshal array into the input of type object"},
      {"search_without_query", nullptr, "memory_search", "{}", "error: query is required"},
      {"search_nothing", nullptr, "memory_search", R"({"query":"quantum"})",
       "No relevant memories found for \"quantum\"."},
      {"search_only_procedures",
       [](MemoryToolsTest& t) {
         // Two matches against a top_k of 1: both are expected in the answer, which shows that
         // top_k does not cut the list.
         t.Procedure("Derivative drill", "ten derivative questions");
         t.Procedure("Derivative review", "one worked derivative");
       },
       "memory_search", R"({"query":"derivative","top_k":1})",
       "Relevant memories for \"derivative\":\n\n## Workflows\n"
       "- Derivative drill: ten derivative questions\n- Derivative review: one worked derivative"},
      {"search_every_block",
       [](MemoryToolsTest& t) {
         // All four records contain the query word, so a block missing from the answer cannot be
         // blamed on the search text.
         t.Fact("goal", "User", "wants to learn", "calculus");
         t.Fact("user_profile", "User", "name", "calculus Mia");  // identity: never listed
         t.Episode("Calculus test", "scored 80 in calculus");
         t.Procedure("calculus drill", "daily");
       },
       "memory_search", R"({"query":"calculus"})",
       "Relevant memories for \"calculus\":\n\n## Facts\n- [goal] User wants to learn calculus\n\n"
       "## Past Events\n- Calculus test: scored 80 in calculus\n\n## Workflows\n"
       "- calculus drill: daily"},
      {"recall_without_subject", nullptr, "memory_recall", R"({"top_k":2})",
       "error: subject is required"},
      {"recall_not_an_object", nullptr, "memory_recall", "42",
       "error: failed to parse input: cannot unmarshal number 42 into the input of type object"},
      {"recall_every_fact_about_user", user_facts, "memory_recall",
       R"({"subject":"User","top_k":2})",
       "Recalled 3 fact(s) about \"User\":\n\n"
       "- [goal] [goal] User wants to learn calculus\n"
       "- [weakness] [weakness] User struggles with limits\n"
       "- [preference] [preference] User likes worked examples\n"},
      {"recall_shared_on_subject_path", user_facts, "memory_recall",
       R"({"subject":"User","privacy":["shared"]})",
       "Recalled 1 fact(s) about \"User\":\n\n"
       "- [preference] [preference] User likes worked examples\n"},
      {"recall_falls_back_to_search", user_facts, "memory_recall",
       R"({"subject":"limits","top_k":1})",
       "Recalled 1 fact(s) about \"limits\":\n\n"
       "- [weakness] [weakness] User struggles with limits\n"},
      {"recall_shared_on_search_path", user_facts, "memory_recall",
       R"({"subject":"limits","privacy":["shared"]})", "No facts found about \"limits\"."},
      {"recall_nothing", nullptr, "memory_recall", R"({"subject":"Physics"})",
       "No facts found about \"Physics\"."},
  };
}

// The row's name becomes the test's name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ToolOutputTest, ::testing::ValuesIn(OutputCases()),
                         [](const auto& info) { return info.param.name; });

// Checks that some decoder text follows the prefix, whatever its wording; the exact message is
// pinned by the note_not_an_object row.
TEST_F(MemoryToolsTest, DecodeFailuresCarryTheDecodersMessage) {
  MemoryNoteTool note(engine_);
  auto out = note.Execute(ctx_, R"(["text"])");
  ASSERT_THAT(out, Not(IsOk()));
  EXPECT_THAT(out.error().message(), StartsWith("failed to parse input: "));
  EXPECT_GT(out.error().message().size(), std::string("failed to parse input: ").size());
}

// Reads the stored facts back through Export, because the tool's answer does not show privacy,
// confidence, source or expiry.
TEST_F(MemoryToolsTest, NoteStoresTheFactWithItsDefaultsAndExpiry) {
  MemoryNoteTool note(engine_);
  ASSERT_EQ(Run(note, R"({"text":"prefers short answers"})"),
            "Remembered: [preference] User is noted as prefers short answers");
  ASSERT_THAT(Run(note, R"({"text":"exam on friday","subject":"Exam","expires_in_days":2})"),
              StartsWith("Remembered:"));
  auto exported = engine_->Export(ctx_);
  ASSERT_THAT(exported, IsOk());
  ASSERT_EQ(exported->facts->size(), 2u);
  // The reference points into the first export, so it must not be used once exported is assigned
  // again below.
  const mem::Fact& f = (*exported->facts)[0];
  EXPECT_EQ(f.category, "preference");
  EXPECT_EQ(f.subject, "User");
  EXPECT_EQ(f.predicate, "is noted as");
  EXPECT_EQ(f.privacy, "personal");
  // Confidence and source are set by the tool; the input has no field for either.
  EXPECT_EQ(f.confidence, 0.9);
  EXPECT_EQ(f.source, "memory_note_tool");

  // Two days are 48 hours, so one second more puts the Exam fact past its expiry. The User fact
  // was stored without expires_in_days, whose default 0 sets no expiry, and it stays.
  clock_.Advance(std::chrono::hours(48) + std::chrono::seconds(1));
  exported = engine_->Export(ctx_);
  ASSERT_THAT(exported, IsOk());
  ASSERT_EQ(exported->facts->size(), 1u);
  EXPECT_EQ((*exported->facts)[0].subject, "User");
}

TEST_F(MemoryToolsTest, WithoutEngineOrFactStore) {
  for (auto& tool : NewMemoryTools(nullptr)) {
    // The input "{}" also lacks every required field, so this message shows that the engine is
    // checked before the fields are.
    EXPECT_EQ(Run(*tool, "{}"), "error: memory engine not available") << tool->Name();
  }
  // After a failed reset the engine has no stores.
  ASSERT_THAT(engine_->Close(), IsOk());
  // A directory with something in it cannot be deleted like a plain file, which is what makes the
  // Reset below fail. create_directories throws if a file still has this name, so the engine has
  // to be closed first.
  std::filesystem::create_directories(folder_.path() / "memory" / "facts.db-wal" / "x");
  ASSERT_THAT(engine_->Reset(ctx_), Not(IsOk()));
  MemoryNoteTool note(engine_);
  MemoryRecallTool recall(engine_);
  MemorySearchTool search(engine_);
  EXPECT_EQ(Run(note, R"({"text":"x"})"), "error: memory engine not available");
  EXPECT_EQ(Run(recall, R"({"subject":"x"})"), "error: memory engine not available");
  // Unlike the other two tools, search treats missing stores as having no matches and does not
  // fail.
  EXPECT_EQ(Run(search, R"({"query":"x"})"), "No relevant memories found for \"x\".");
}

// A model that answers every extraction with one fact.
class OneFactClient : public mem::MemoryLLMClient {
 public:
  // Ignores its arguments and keeps no state, so the worker can call it while the other threads
  // are running.
  base::Result<std::string> Complete(const base::Context&, std::string_view,
                                     std::string_view) override {
    return std::string(
        R"({"facts":[{"action":"ADD","fact":{"subject":"User","predicate":"likes","object":"tea","confidence":0.9}}],"episode":{"title":"t","event_type":"interaction","content":"c"}})");
  }
};

// Tools, a worker and the data-screen operations on several threads at once;
// run under ThreadSanitizer to check the engine's locking.
TEST_F(MemoryToolsTest, ToolsWorkerResetAndKeyingTogether) {
  // The same tool objects are shared by all the threads below, so their Execute must tolerate
  // concurrent calls.
  auto tools = NewMemoryTools(engine_);
  auto worker =
      mem::NewWorker(engine_, mem::NewMemoryAgentWithFinder(std::make_shared<OneFactClient>(),
                                                            mem::NewEngineFactFinder(engine_)));
  worker->Start();
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    // t is captured by value because the loop changes it while earlier threads are still running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 12; ++i) {
        (void)tools[0]->Execute(ctx_, R"({"text":"note )" + std::to_string(i) + "\"}");
        (void)tools[1]->Execute(ctx_, R"({"query":"note tea"})");
        (void)tools[2]->Execute(ctx_, R"({"subject":"User"})");
        (void)engine_->BuildIdentityContext(ctx_, "tea", 2000);
        // One thread feeds the worker, 12 turns in all, so extraction writes compete with the
        // tools' own reads and writes.
        if (t == 0) (void)worker->Submit(mem::TurnInput{.session_id = "s", .user_text = "hi"});
      }
    });
  }
  // Changes the key and empties the stores while the threads work. Their results are discarded
  // above because a reset may fall between any two calls, so no particular answer can be expected
  // there.
  for (int i = 0; i < 3; ++i) {
    ASSERT_THAT(engine_->SetCryptoKey("secret " + std::to_string(i)), IsOk());
    ASSERT_THAT(engine_->Reset(ctx_), IsOk());
    (void)engine_->ExportJSON(ctx_);
    (void)engine_->PurgeExpired(ctx_);
  }
  // The threads are joined before the worker stops, since the first of them submits turns to it.
  for (auto& t : threads) t.join();
  worker->Stop();
  // With everything quiet again, a plain note must still succeed under the last key and after the
  // last reset.
  EXPECT_EQ(Run(*tools[0], R"({"text":"after"})"),
            "Remembered: [preference] User is noted as after");
}

}  // namespace
}  // namespace desktop::tools::memory
