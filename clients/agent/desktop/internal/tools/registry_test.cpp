/*
 * Exercises the registry through small fixed-answer tools, then the decoding of tool input into a
 * struct. The registry tests compare object identity or name lists after replacing, removing and
 * clearing, and one test drives the operations from several threads at once. The ParseInput tests
 * start from a struct with non-default values, so a field left untouched can be told from one that
 * was reset.
 */
#include "clients/agent/desktop/internal/tools/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/result_matchers.h"
#include "engine/tools/registry.h"

namespace desktop::tools {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A tool that answers with a fixed text, so tests can tell two tools of the
// same name apart.
class FixedTool : public BaseTool {
 public:
  // The base is initialized before answer_, so the description copies `answer` before it is moved
  // away.
  FixedTool(std::string name, std::string answer)
      : BaseTool(std::move(name), "answers " + answer, R"({"type":"object"})"),
        answer_(std::move(answer)) {}
  base::Result<std::string> Execute(const base::Context&, std::string_view) override {
    return answer_;
  }

 private:
  std::string answer_;
};

std::shared_ptr<Tool> Make(std::string name, std::string answer = "x") {
  return std::make_shared<FixedTool>(std::move(name), std::move(answer));
}

std::vector<std::string> Names(const std::vector<std::shared_ptr<Tool>>& tools) {
  std::vector<std::string> names;
  for (const auto& t : tools) names.push_back(t->Name());
  return names;
}

TEST(RegistryTest, RegisterReplacesToolOfSameName) {
  auto registry = NewRegistry();
  auto first = Make("read", "first");
  auto second = Make("read", "second");
  registry->Register(first);
  registry->Register(second);
  auto got = registry->Get("read");
  ASSERT_THAT(got, IsOk());
  // Comparing pointers proves that the second object itself is stored, which the equal names could
  // not show.
  EXPECT_EQ(got->get(), second.get());
  EXPECT_EQ(registry->GetAll().size(), 1u);
}

TEST(RegistryTest, GetOfMissingNameFails) {
  Registry registry;
  auto got = registry.Get("qb_search");
  ASSERT_THAT(got, Not(IsOk()));
  EXPECT_EQ(got.error().message(), "tool not found: qb_search");
}

TEST(RegistryTest, GetAllIsSortedByNameWhateverTheRegistrationOrder) {
  Registry registry;
  // "Zeta" is the telling name: a case-insensitive order would put it last.
  for (const char* name : {"write", "ask_followup_question", "grep", "Zeta", "web_fetch", "a"}) {
    registry.Register(Make(name));
  }
  // Byte order: upper case before lower case.
  EXPECT_THAT(Names(registry.GetAll()),
              ElementsAre("Zeta", "a", "ask_followup_question", "grep", "web_fetch", "write"));
}

TEST(RegistryTest, GetAllReturnsACopyTheCallerMayKeep) {
  Registry registry;
  registry.Register(Make("a"));
  auto all = registry.GetAll();
  // Removing after the snapshot shows that the list neither changes with the registry nor loses
  // its tools.
  registry.Remove("a");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->Name(), "a");  // still alive: the list shares ownership
  EXPECT_THAT(registry.GetAll(), IsEmpty());
}

TEST(RegistryTest, RemoveOfMissingNameChangesNothing) {
  Registry registry;
  registry.Register(Make("a"));
  registry.Remove("b");
  EXPECT_THAT(Names(registry.GetAll()), ElementsAre("a"));
  // The second removal of the same name must be as harmless as that of a name never registered.
  registry.Remove("a");
  registry.Remove("a");
  EXPECT_THAT(registry.GetAll(), IsEmpty());
}

TEST(RegistryTest, ClearKeepsOnlyTheQuestionAndCompletionTools) {
  struct Case {
    std::string label;
    std::vector<std::string> registered;
    std::vector<std::string> kept;
  };
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back("platform_tool_" + std::to_string(i));
  std::vector<std::string> ten_and_both = ten;
  // Registered in the reverse of their sorted order, so the expected list also shows that
  // registration order has no effect after Clear.
  ten_and_both.push_back(kAttemptCompletion);
  ten_and_both.push_back(kAskFollowupQuestion);
  std::vector<std::string> ten_and_one = ten;
  ten_and_one.push_back(kAttemptCompletion);
  // The expected names must be written in byte order, since they are compared with GetAll's sorted
  // list. "only completion" checks that Clear does not invent the absent question tool.
  for (const Case& c : {
           Case{"neither", ten, {}},
           Case{"empty", {}, {}},
           Case{"both and ten others", ten_and_both, {kAskFollowupQuestion, kAttemptCompletion}},
           Case{"only completion", ten_and_one, {kAttemptCompletion}},
       }) {
    Registry registry;
    for (const auto& name : c.registered) registry.Register(Make(name));
    registry.Clear();
    EXPECT_EQ(Names(registry.GetAll()), c.kept) << c.label;
  }
}

TEST(RegistryTest, PlatformToolIsGoneAfterClear) {
  Registry registry;
  registry.Register(Make("qb_search"));
  registry.Clear();
  auto got = registry.Get("qb_search");
  ASSERT_THAT(got, Not(IsOk()));
  EXPECT_EQ(got.error().message(), "tool not found: qb_search");
}

TEST(RegistryTest, NullToolIsIgnored) {
  Registry registry;
  registry.Register(nullptr);
  EXPECT_THAT(registry.GetAll(), IsEmpty());
}

TEST(RegistryTest, SameObjectServesTheEngineRegistry) {
  Registry desktop;
  desktop.Register(Make("read", "from desktop"));
  engine::tools::Registry engine_registry;
  // The engine registry receives the same shared pointers, so one tool object serves both
  // registries; the pointer comparison below would fail on a copy or a wrapper.
  for (const auto& tool : desktop.GetAll()) {
    ASSERT_THAT(engine_registry.Register(engine::tools::ToolInfo{.tool = tool}), IsOk());
  }
  auto from_engine = engine_registry.Get("read");
  ASSERT_THAT(from_engine, IsOk());
  EXPECT_EQ(from_engine->get(), desktop.Get("read")->get());
  EXPECT_EQ((*from_engine)->Execute(base::Context::Background(), "{}").value(), "from desktop");
}

// Three writers register, look up, remove and clear while a reader keeps listing. The final state
// depends on timing, so only the order of each snapshot and the survival of the question tool are
// checked.
TEST(RegistryTest, ConcurrentUseIsSafe) {
  Registry registry;
  registry.Register(Make(kAskFollowupQuestion));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // Each thread cycles through seven names of its own, so i = 0 and i = 7 both register
        // "tool_0_0" in thread 0 and exercise replacement. Another thread's Clear may drop a name
        // at any moment, which is why the result of Get is ignored.
        std::string name = "tool_" + std::to_string(t) + "_" + std::to_string(i % 7);
        registry.Register(Make(name));
        (void)registry.Get(name);
        if (i % 5 == 0) registry.Remove(name);
        // True for i = 0, 97, 194 and 291, so the three writers clear twelve times in all.
        if (i % 97 == 0) registry.Clear();
      }
    });
  }
  std::thread reader([&] {
    while (!stop.load()) {
      auto all = registry.GetAll();
      // Strictly ascending names also rule out duplicates within a snapshot.
      for (size_t i = 1; i < all.size(); ++i) ASSERT_LT(all[i - 1]->Name(), all[i]->Name());
    }
  });
  for (auto& th : threads) th.join();
  // Set only after the writers have finished, so the reader overlaps them throughout; joining the
  // reader before this would wait forever.
  stop = true;
  reader.join();
  EXPECT_THAT(registry.Get(kAskFollowupQuestion), IsOk());
}

struct SearchInput {
  std::string pattern = "kept";
  int64_t limit = 7;
  std::vector<std::string> paths = {"old"};
  // Ties each JSON key to the address of a member, so decoding writes straight into this object.
  void DescribeFields(FieldList& f) {
    f.Add("pattern", &pattern);
    f.Add("limit", &limit);
    f.Add("paths", &paths);
  }
};

TEST(ParseInputTest, DecodesKnownKeysAndIgnoresOthers) {
  SearchInput in;
  // "extra" has no described field and is skipped without an error, whatever its shape.
  ASSERT_TRUE(ParseInput(R"({"pattern":"a+b","limit":3,"extra":{"x":1}})", in).has_value());
  EXPECT_EQ(in.pattern, "a+b");
  EXPECT_EQ(in.limit, 3);
  EXPECT_THAT(in.paths, ElementsAre("old"));  // absent key: unchanged
}

TEST(ParseInputTest, NullKeepsScalarFields) {
  SearchInput in;
  // A null leaves the text and the number as they were instead of clearing them to "" and 0.
  ASSERT_TRUE(ParseInput(R"({"pattern":null,"limit":null})", in).has_value());
  EXPECT_EQ(in.pattern, "kept");
  EXPECT_EQ(in.limit, 7);
}

TEST(ParseInputTest, FailuresCarryThePrefix) {
  // In turn: empty input, a truncated object, text where a number is expected, and a list instead
  // of an object.
  for (const char* raw : {"", "{", R"({"limit":"3"})", "[1]"}) {
    SearchInput in;
    auto status = ParseInput(raw, in);
    ASSERT_THAT(status, Not(IsOk())) << raw;
    EXPECT_THAT(status.error().message(), HasSubstr("failed to parse input: ")) << raw;
    // rfind with position 0 matches only at the start, whereas the substring check above would
    // accept the prefix anywhere.
    EXPECT_EQ(status.error().message().rfind("failed to parse input: ", 0), 0u) << raw;
  }
}

}  // namespace
}  // namespace desktop::tools
