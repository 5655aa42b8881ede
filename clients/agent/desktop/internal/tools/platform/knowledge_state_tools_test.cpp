/*
 * Runs the four knowledge state tools against a fake platform and checks both directions: what is
 * posted and what the model gets back. Most tests are tables whose rows set the platform's data,
 * call a tool by name and compare the text, error or recorded request. Calls normally pass through
 * the schema guard; the argument checks are tested on the unguarded tools so that their own
 * messages show. The allowed field lists are also compared with the catalogue, which keeps code
 * and descriptions in step.
 */
#include "clients/agent/desktop/internal/tools/platform/knowledge_state_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/writer.h"
#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/checks.h"

namespace desktop::tools {
namespace {

using testing::Call;
using testing::FakePlatform;
using testing::Json;
using ::testing::StartsWith;

class KnowledgeStateToolsTest : public ::testing::Test {
 protected:
  FakePlatform platform_;
  // Must stay declared after platform_, whose credentials it takes during construction.
  ToolMap tools_ = NewKnowledgeStateTools(platform_.creds());
};

TEST_F(KnowledgeStateToolsTest, FamilyIsTheCatalogueGroupInsideTheGuard) {
  std::vector<tooldesc::Tool> entries = tooldesc::KnowledgeStateTools();
  ASSERT_EQ(tools_.size(), 4u);
  ASSERT_NO_FATAL_FAILURE(testing::ExpectCatalogueGroupInsideGuard(tools_, entries));
}

TEST_F(KnowledgeStateToolsTest, AllowedFieldsAreTheOnesTheCatalogueAdvertises) {
  // The summary tool has its own field list and the other three share the chapter list. The names
  // are read out of the description's text and compared in order, so a reordering on one side
  // fails too.
  for (const tooldesc::Tool& entry : tooldesc::KnowledgeStateTools()) {
    SCOPED_TRACE(entry.name);
    const auto& allowed = entry.name == "knowledge_state_progress_get" ? KnowledgeProgressFields()
                                                                       : KnowledgeStateFields();
    base::json::Value schema = Json(entry.input_schema);
    const base::json::Value* desc = schema.Find("properties")->Find("fields")->Find("description");
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(tooldesc::FieldListFromDesc(desc->AsString()), allowed);
  }
}

// What each tool makes of the platform's answer.
TEST_F(KnowledgeStateToolsTest, Results) {
  // Carries three members outside the defaults, stabilityScore, chapter and userId, so a default
  // result must shrink to four. Default fields that the row lacks, such as isCovered, are left out
  // of the result rather than filled with null.
  const std::string row =
      R"({"chapterId": 4, "masteryLevel": 0.50, "stabilityScore": 3.2, "retention": 0.9,
          "nextReviewAt": "2026-09-20T00:00:00Z", "chapter": {"name": "Vectors"}, "userId": 7})";
  struct Case {
    std::string name, tool, input, path, data;
    std::string result;  // JSON, compared as the tool result text; or the literal result
    // Set where the tool's text is compared as it stands, as for a bare null.
    bool literal = false;
  };
  const std::vector<Case> cases = {
      {"list defaults drop stabilityScore", "knowledge_state_list", R"({"goalId": 3})",
       "/v1/knowledge-state/list", "[" + row + "]",
       R"([{"chapterId": 4, "masteryLevel": 0.50, "retention": 0.9, "nextReviewAt": "2026-09-20T00:00:00Z"}])"},
      {"list request replaces the defaults", "knowledge_state_list",
       R"({"goalId": 3, "fields": ["retention", "chapter"]})", "/v1/knowledge-state/list",
       "[" + row + "]", R"([{"retention": 0.9, "chapter": {"name": "Vectors"}}])"},
      {"list of null is empty", "knowledge_state_list", R"({"goalId": 3})",
       "/v1/knowledge-state/list", "null", "[]"},
      {"due review like the list", "knowledge_state_due_review", R"({"goalId": 3})",
       "/v1/knowledge-state/due-review", "[" + row + "]",
       R"([{"chapterId": 4, "masteryLevel": 0.50, "retention": 0.9, "nextReviewAt": "2026-09-20T00:00:00Z"}])"},
      {"due review of null is empty", "knowledge_state_due_review", R"({"goalId": 3})",
       "/v1/knowledge-state/due-review", "null", "[]"},
      {"one chapter", "knowledge_state_get", R"({"goalId": 3, "chapterId": 4})",
       "/v1/knowledge-state/byChapter", row,
       R"({"chapterId": 4, "masteryLevel": 0.50, "retention": 0.9, "nextReviewAt": "2026-09-20T00:00:00Z"})"},
      {"one chapter never practised", "knowledge_state_get", R"({"goalId": 3, "chapterId": 4})",
       "/v1/knowledge-state/byChapter", "null", "null", true},
      {"one chapter as a text passes unchanged", "knowledge_state_get",
       R"({"goalId": 3, "chapterId": 4})", "/v1/knowledge-state/byChapter", R"("none")",
       R"("none")"},
      {"summary defaults drop the breakdown", "knowledge_state_progress_get", R"({"goalId": 3})",
       "/v1/knowledge-state/progress",
       R"({"coverage": 0.25, "mastery": 0.40, "stability": 0.7, "chapterStates": [)" + row + "]}",
       R"({"coverage": 0.25, "mastery": 0.40, "stability": 0.7})"},
      {"summary keeps the breakdown whole", "knowledge_state_progress_get",
       R"({"goalId": 3, "fields": ["coverage", "chapterStates"]})", "/v1/knowledge-state/progress",
       R"({"coverage": 0.25, "mastery": 0.40, "chapterStates": [)" + row + "]}",
       R"({"coverage": 0.25, "chapterStates": [)" + row + "]}"},
      {"summary of null", "knowledge_state_progress_get", R"({"goalId": 3})",
       "/v1/knowledge-state/progress", "null", "null", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform_.Data(c.path, c.data);
    auto result = Call(tools_, c.tool, c.input);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    if (c.literal) {
      EXPECT_EQ(*result, c.result);
    } else {
      // The expected JSON goes through the same writer settings as a tool result, so spacing in
      // the table does not matter while member order and values do.
      EXPECT_EQ(*result, base::json::Write(Json(c.result), base::json::kToolResult));
    }
  }
}

TEST_F(KnowledgeStateToolsTest, RequestBodies) {
  struct Case {
    std::string tool, input, path, body;
  };
  // The large id is above the signed 64-bit maximum and beyond what a double holds exactly, so it
  // shows that ids stay unsigned integers from input to body. A fraction is cut, 3.9 to 3. Bodies
  // are compared as exact text, with chapterId ahead of goalId.
  const std::vector<Case> cases = {
      {"knowledge_state_list", R"({"goalId": 12345678901234567890})", "/v1/knowledge-state/list",
       R"({"goalId":12345678901234567890})"},
      {"knowledge_state_due_review", R"({"goalId": 3.9})", "/v1/knowledge-state/due-review",
       R"({"goalId":3})"},
      {"knowledge_state_get", R"({"goalId": 3, "chapterId": 4})", "/v1/knowledge-state/byChapter",
       R"({"chapterId":4,"goalId":3})"},
      {"knowledge_state_progress_get", R"({"goalId": 3})", "/v1/knowledge-state/progress",
       R"({"goalId":3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    // The count taken before the call lets RequestSince pick out the request made by this case and
    // not one left by an earlier row.
    const size_t before = platform_.request_count();
    auto result = Call(tools_, c.tool, c.input);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    auto request = platform_.RequestSince(before);
    EXPECT_EQ(request.path, "/api" + c.path);
    EXPECT_EQ(request.body, c.body);
  }
}

TEST_F(KnowledgeStateToolsTest, ChecksFailBeforeAnyRequest) {
  // Written out by hand instead of joined from KnowledgeStateFields, so a change to the list or
  // its order shows up in the message the model reads.
  const std::string state_fields =
      "id, userId, goalId, chapterId, masteryLevel, stabilityScore, correctCount, totalCount, "
      "lastPracticeAt, nextReviewAt, consecutiveCorrect, consecutiveWrong, isCovered, chapter, "
      "ability, stabilityDays, itemDifficulty, evidenceCount, lastReviewAt, retention";
  struct Case {
    std::string tool, input, error;
  };
  // A negative goalId and one given as text both count as missing. In the case with chapterId 0.5
  // the id becomes 0, and its error wins over the unknown field x because it is checked first.
  const std::vector<Case> cases = {
      {"knowledge_state_list", R"({"goalId": 3, "fields": ["coverage"]})",
       "unknown field \"coverage\" — allowed: " + state_fields},
      {"knowledge_state_due_review", R"({"goalId": -3})", "goalId is required"},
      // The goal is checked before the fields.
      {"knowledge_state_list", R"({"goalId": "3", "fields": ["coverage"]})", "goalId is required"},
      {"knowledge_state_get", R"({"goalId": 5})", "chapterId is required"},
      {"knowledge_state_get", R"({})", "goalId is required"},
      {"knowledge_state_get", R"({"goalId": 5, "chapterId": 0.5, "fields": ["x"]})",
       "chapterId is required"},
      {"knowledge_state_get", R"({"goalId": 5, "chapterId": 4, "fields": ["mastery"]})",
       "unknown field \"mastery\" — allowed: " + state_fields},
      {"knowledge_state_progress_get", R"({"goalId": 3, "fields": ["retention"]})",
       "unknown field \"retention\" — allowed: coverage, mastery, stability, chapterStates"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.input);
    // The guard could reject such input against the schema first and hide the message under test,
    // so the inner tool is run directly.
    auto result = testing::Unguarded(tools_, c.tool)->Execute(base::Context::Background(), c.input);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.error);
  }
  EXPECT_EQ(platform_.request_count(), 0u);
}

TEST_F(KnowledgeStateToolsTest, RepliesOfTheWrongShape) {
  struct Case {
    std::string tool, input, path, data;
  };
  // The row tools refuse an object or a number, since they accept a list or null. The single
  // chapter tool takes any JSON value, so its failing case is a reply with no data at all, written
  // here as an empty string.
  const std::vector<Case> cases = {
      {"knowledge_state_list", R"({"goalId": 3})", "/v1/knowledge-state/list", R"({"list": []})"},
      {"knowledge_state_due_review", R"({"goalId": 3})", "/v1/knowledge-state/due-review", "5"},
      {"knowledge_state_get", R"({"goalId": 3, "chapterId": 4})", "/v1/knowledge-state/byChapter",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    if (c.data.empty()) {
      // Data sets a value for the data member, so a reply without that member is registered on the
      // server itself, where the path needs its /api prefix.
      platform_.server().On("/api" + c.path, base::testing::Reply::Json(R"({"code":0})"));
    } else {
      platform_.Data(c.path, c.data);
    }
    auto result = Call(tools_, c.tool, c.input);
    ASSERT_FALSE(result.has_value());
    // Only the shared prefix is fixed; what follows depends on whether decoding or the list check
    // failed.
    EXPECT_THAT(result.error().message(), StartsWith("unexpected response: "));
  }
}

}  // namespace
}  // namespace desktop::tools
