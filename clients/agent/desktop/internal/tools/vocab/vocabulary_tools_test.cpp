/*
 * These tests call the tools by name with JSON text, as a model would, and compare the result or
 * the error message that comes back. Most build the same four-word set first and then refer to it
 * as set 1, and to its first check as check 1, so they count on a store that starts out empty.
 * Error texts are mostly compared in full, which means a change of wording in the store shows up
 * here. The report is touched only for its shape and its refusal of a missing set id.
 */
#include "clients/agent/desktop/internal/tools/vocab/vocabulary_tools.h"

#include <gtest/gtest.h>

#include "base/json/reader.h"
#include "clients/agent/desktop/internal/tools/vocab/tools_test_util.h"

namespace desktop::tools {
namespace {

using testing::Json;
using testing::VocabToolsTest;

// The pieces join into one JSON object. The first meaning holds '<', '>' and '&' for the escaping
// test, and the word order matters because the check test expects osmosis as question 0.
constexpr char kBuild[] =
    R"({"title":"Cells","chapterId":7,"syllabusId":3,"words":[)"
    R"({"word":"osmosis","meaning":"water <in> & out"},{"word":"lysis","meaning":"bursting"},)"
    R"({"word":"turgor","meaning":"pressure"},{"word":"diffusion","meaning":"spreading"}]})";

// Passing a null credentials function works because building the tools does not call it.
TEST(VocabularyToolsShapeTest, FiveToolsWithSchemasThatParse) {
  ToolMap tools = NewVocabularyTools(nullptr);
  ASSERT_EQ(tools.size(), 5u);
  for (const char* name : {kVocabularyBuild, kVocabularyDraw, kVocabularyCheckStart,
                           kVocabularyCheckSubmit, kVocabularyReport}) {
    // The assertion stops the test on a missing name, since at() would throw on the next line.
    ASSERT_TRUE(tools.contains(name)) << name;
    const auto& tool = tools.at(name);
    EXPECT_EQ(tool->Name(), name);
    EXPECT_FALSE(tool->Description().empty());
    auto schema = base::json::Parse(tool->InputSchema());
    ASSERT_TRUE(schema.has_value()) << name << ": " << schema.error().message();
    EXPECT_EQ(schema->Find("type")->AsString(), "object");
    EXPECT_TRUE(schema->Find("required")->is_array());
  }
  EXPECT_NE(NewVocabularyTools(nullptr).at(kVocabularyDraw), tools.at(kVocabularyDraw))
      << "every call builds new tools";
}

TEST_F(VocabToolsTest, BuildEscapesMarkupInItsCompactResult) {
  auto r = Run(kVocabularyBuild, kBuild);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // Comparing the whole string also fixes the key order and the absence of spaces.
  EXPECT_EQ(*r, R"({"setId":1,"title":"Cells","added":4,"kept":0,"total":4})");
  auto d = Run(kVocabularyDraw, R"({"setId":1})");
  ASSERT_TRUE(d.has_value());
  EXPECT_NE(d->find(R"("meaning":"water \u003cin\u003e \u0026 out")"), std::string::npos) << *d;
}

// Each draw shows the counts left by the draws before it: no state at first, then seen 1, then
// seen 2. The last step needs the same two cards to be dealt each time.
TEST_F(VocabToolsTest, DrawCountsAShowingAfterDealing) {
  ASSERT_TRUE(Run(kVocabularyBuild, kBuild).has_value());
  base::json::Value first = RunOk(kVocabularyDraw, R"({"setId":1,"limit":2})");
  ASSERT_EQ(first.Find("cards")->AsArray().size(), 2u);
  EXPECT_EQ(first.Find("cards")->AsArray()[0].Find("state"), nullptr)
      << "the first showing is counted after the result is made";
  base::json::Value second = RunOk(kVocabularyDraw, R"({"setId":1,"limit":2})");
  for (const auto& card : second.Find("cards")->AsArray()) {
    EXPECT_EQ(card.Find("state")->Find("seen")->NumberText(), "1");
  }
  base::json::Value third = RunOk(kVocabularyDraw, R"({"setId":1,"limit":2})");
  for (const auto& card : third.Find("cards")->AsArray()) {
    EXPECT_EQ(card.Find("state")->Find("seen")->NumberText(), "2");
  }
  // Both totals describe the set, not the two cards dealt. Being shown does not end a card's time
  // as new, so newCount is still 4 after three draws.
  EXPECT_EQ(third.Find("total")->NumberText(), "4");
  EXPECT_EQ(third.Find("newCount")->NumberText(), "4");
}

TEST_F(VocabToolsTest, RefusalsReachTheModelUnchanged) {
  ASSERT_TRUE(Run(kVocabularyBuild, kBuild).has_value());
  struct Case {
    const char* tool;
    const char* input;
    const char* error;
  };
  // "Choice" with a capital shows that modes are matched exactly. The empty report input gets past
  // the receipt lookup, because its check id is 0, and is then refused by Store::Archive before
  // anything is posted.
  const Case cases[] = {
      {kVocabularyDraw, R"({"setId":99})", "vocabulary set 99 does not exist on this machine"},
      {kVocabularyDraw, R"({"limit":3})", "setId is required"},
      {kVocabularyCheckStart, R"({"setId":1,"mode":"Choice"})",
       "mode must be one of choice, spell, recall, mixed (or empty for mixed)"},
      {kVocabularyCheckSubmit, R"({"setId":1,"answers":[]})", "checkId is required"},
      {kVocabularyBuild, R"({"words":[]})", "title is required"},
      {kVocabularyReport, R"({})", "setId is required"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunError(c.tool, c.input), c.error) << c.input;
  // Building a set adds no state rows either, so the count stays 0 unless one of the refused calls
  // wrote something.
  EXPECT_EQ(Int("SELECT COUNT(*) FROM vocab_state"), 0) << "a refused draw counts no showing";
}

TEST_F(VocabToolsTest, ArgumentsThatDoNotDecode) {
  // In turn: a negative number, a fraction, a number given as text, and JSON that breaks off.
  // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
  // decoder's own wording open.
  for (const char* input : {R"({"setId":-1})", R"({"setId":1.5})", R"({"setId":"1"})", "{"}) {
    EXPECT_EQ(RunError(kVocabularyDraw, input).rfind("failed to parse input: ", 0), 0u) << input;
  }
}

TEST_F(VocabToolsTest, ACheckRoundTrip) {
  ASSERT_TRUE(Run(kVocabularyBuild, kBuild).has_value());
  base::json::Value check = RunOk(kVocabularyCheckStart, R"({"setId":1,"mode":"spell"})");
  EXPECT_EQ(check.Find("mode")->AsString(), "spell");
  const auto& questions = check.Find("questions")->AsArray();
  ASSERT_EQ(questions.size(), 4u);
  EXPECT_EQ(questions[0].Find("prompt")->AsString(), "water <in> & out");
  // "Osmosis" counts despite its capital, "lysys" is a misspelling, and questions 2 and 3 have no
  // answer, which makes 1 point out of 4.
  base::json::Value result =
      RunOk(kVocabularyCheckSubmit,
            R"({"checkId":1,"answers":[{"idx":0,"answer":"Osmosis"},{"idx":1,"answer":"lysys"}],)"
            R"("subjective":[{"idx":0,"verdict":"wrong"}],"timeSpentSeconds":40})");
  EXPECT_EQ(result.Find("score")->NumberText(), "1");
  EXPECT_EQ(result.Find("maxScore")->NumberText(), "4");
  EXPECT_EQ(result.Find("timeSpentSeconds")->NumberText(), "40");
  EXPECT_EQ(result.Find("results")->AsArray()[0].Find("isCorrect")->AsBool(), true)
      << "a verdict for a spelling question is ignored";
  EXPECT_EQ(RunError(kVocabularyCheckSubmit, R"({"checkId":1,"answers":[]})"),
            "vocabulary check 1 was already submitted");
}

TEST_F(VocabToolsTest, StoreFailureIsReturnedUnchanged) {
  // Replaces the fixture's tools, which RunError looks up on each call, with a set whose store
  // function fails.
  tools_ = NewVocabularyTools(platform_.creds(),
                              {.store = []() -> base::Result<std::shared_ptr<vocab::Store>> {
                                return base::Fail("vocabulary store: data dir: no home");
                              }});
  EXPECT_EQ(RunError(kVocabularyDraw, R"({"setId":1})"), "vocabulary store: data dir: no home");
}

}  // namespace
}  // namespace desktop::tools
