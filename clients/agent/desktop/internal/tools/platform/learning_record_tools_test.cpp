/*
 * Runs the record tools against a fake platform and compares the exact bytes they post, the
 * replies they hand back and the errors they give. Most tests go through the schema guard with
 * Call; one reaches beneath it to see what the get tool does alone. The fixture gives each test
 * its own fake, so request counts start at zero, and a count of zero at the end proves that a
 * check failed before sending.
 */
#include "clients/agent/desktop/internal/tools/platform/learning_record_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using testing::Call;
using testing::FakePlatform;

// The order of the members matters: tools_ is initialised from platform_.creds(), so platform_ has
// to be declared first. It is then also destroyed last, after the tools that point at it.
class LearningRecordToolsTest : public ::testing::Test {
 protected:
  FakePlatform platform_;
  ToolMap tools_ = NewLearningRecordTools(platform_.creds());
};

TEST_F(LearningRecordToolsTest, FamilyIsTheCatalogueGroupInsideTheGuard) {
  std::vector<tooldesc::Tool> entries = tooldesc::LearningRecordTools();
  ASSERT_EQ(tools_.size(), 3u);
  // A fatal failure inside the helper would only leave the helper; the wrapper makes it end this
  // test too.
  ASSERT_NO_FATAL_FAILURE(testing::ExpectCatalogueGroupInsideGuard(tools_, entries));
}

TEST_F(LearningRecordToolsTest, RequestBodies) {
  struct Case {
    // `path` is written as the tools pass it; the "/api" in front is added on the way out and
    // checked in the loop.
    std::string name, tool, input, path, body;  // body: the exact bytes (keys sorted)
  };
  const std::vector<Case> cases = {
      {"a practice session", "learning_record_create",
       R"({"activityType": "practice", "title": "Vectors drill", "summary": "<ok> & done", "questionsAttempted": 10, "questionsCorrect": 7, "goalId": 3})",
       "/v1/learningRecord/create",
       R"({"activityType":"practice","goalId":3,"questionsAttempted":10,"questionsCorrect":7,"summary":"\u003cok\u003e \u0026 done","title":"Vectors drill"})"},
      {"zero rating and id left out, negative minutes sent", "learning_record_create",
       R"({"activityType": "review", "title": "t", "selfRating": 0, "drillId": 0, "durationMinutes": -5.7, "taskId": 8.2})",
       "/v1/learningRecord/create",
       R"({"activityType":"review","durationMinutes":-5,"taskId":8,"title":"t"})"},
      {"texts untrimmed and unchecked, blanks kept", "learning_record_create",
       R"({"activityType": "nap", "title": " t ", "recordType": "", "nextSteps": " ", "difficulties": 5})",
       "/v1/learningRecord/create", R"({"activityType":"nap","nextSteps":" ","title":" t "})"},
      {"both times at midnight", "learning_record_create",
       R"({"activityType": "learn", "title": "t", "startedAt": "2026-11-25", "endedAt": "2026-11-25", "drillId": 8})",
       "/v1/learningRecord/create",
       R"({"activityType":"learn","drillId":8,"endedAt":"2026-11-25T00:00:00Z","startedAt":"2026-11-25T00:00:00Z","title":"t"})"},
      {"snapshot forwarded with every digit", "learning_record_create",
       R"({"activityType": "review", "title": "t", "snapshotType": "vocabulary", "snapshot": {"setTitle": "Unit 1", "learned": [{"word": "a<b", "stability": 2.50, "seen": 12345678901234567890}]}})",
       "/v1/learningRecord/create",
       R"({"activityType":"review","snapshot":{"learned":[{"seen":12345678901234567890,"stability":2.50,"word":"a\u003cb"}],"setTitle":"Unit 1"},"snapshotType":"vocabulary","title":"t"})"},
      {"null snapshot left out", "learning_record_create",
       R"({"activityType": "review", "title": "t", "snapshot": null})", "/v1/learningRecord/create",
       R"({"activityType":"review","title":"t"})"},
      {"get", "learning_record_get", R"({"id": 12345678901234567890})", "/v1/learningRecord/get",
       R"({"id":12345678901234567890})"},
      {"list defaults", "learning_record_list", "{}", "/v1/learningRecord/list",
       R"({"pageIndex":1,"pageSize":20})"},
      {"list filters", "learning_record_list",
       R"({"userId": 9, "classId": 0, "goalId": 3, "chapterId": -4, "recordType": "session", "activityType": "", "dateFrom": "2026-11-01", "dateTo": "2026-11-25", "pageIndex": 2})",
       "/v1/learningRecord/list",
       R"({"dateFrom":"2026-11-01T00:00:00Z","dateTo":"2026-11-25T23:59:59Z","goalId":3,"pageIndex":2,"pageSize":20,"recordType":"session","userId":9})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fake, so the count taken before the call is what lets RequestSince pick
    // out this case's request.
    const size_t before = platform_.request_count();
    platform_.Data(c.path, R"({"id": 41, "minutes": 25.0})");
    auto result = Call(tools_, c.tool, c.input);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    // The reply is laid out afresh with two-space indents and a closing newline, while 25.0 keeps
    // its decimal.
    EXPECT_EQ(*result, "{\n  \"id\": 41,\n  \"minutes\": 25.0\n}\n");
    auto request = platform_.RequestSince(before);
    EXPECT_EQ(request.path, "/api" + c.path);
    EXPECT_EQ(request.body, c.body);
  }
}

TEST_F(LearningRecordToolsTest, GetWithoutIdOutsideTheGuardAsksForRecord0) {
  // A missing id, a negative one and a number written as text: UintArg reads all three as 0.
  for (const char* input : {"{}", R"({"id": -1})", R"({"id": "41"})"}) {
    SCOPED_TRACE(input);
    const size_t before = platform_.request_count();
    auto result = testing::Unguarded(tools_, "learning_record_get")
                      ->Execute(base::Context::Background(), input);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(platform_.RequestSince(before).body, R"({"id":0})");
  }
}

// The rows with two bad values fix the order of the checks. With startedAt "25/11/2026" and
// endedAt "x" the error names startedAt; with pageIndex -1 and pageSize 500 it names pageIndex.
// The dateTo with a trailing blank shows that dates are not trimmed before they are parsed.
TEST_F(LearningRecordToolsTest, ChecksFailBeforeAnyRequest) {
  const std::string bad_date = "invalid date — use ISO date (2026-09-15) or RFC3339 datetime";
  struct Case {
    std::string tool, input, error;
  };
  const std::vector<Case> cases = {
      // startedAt is checked before endedAt, dateFrom before dateTo.
      {"learning_record_create",
       R"({"activityType": "learn", "title": "t", "startedAt": "25/11/2026", "endedAt": "x"})",
       "invalid startedAt: " + bad_date},
      {"learning_record_create",
       R"({"activityType": "learn", "title": "t", "startedAt": "2026-11-25", "endedAt": "x"})",
       "invalid endedAt: " + bad_date},
      {"learning_record_list", R"({"dateFrom": "today", "dateTo": "x"})",
       "invalid dateFrom: " + bad_date},
      {"learning_record_list", R"({"dateTo": "2026-11-25 "})", "invalid dateTo: " + bad_date},
      {"learning_record_list", R"({"pageSize": 500})", "pageSize must be between 1 and 100"},
      {"learning_record_list", R"({"pageIndex": -1, "pageSize": 500})",
       "pageIndex must be at least 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto result = Call(tools_, c.tool, c.input);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.error);
  }
  // Checked once after the loop, this covers every row, since the fake counts all requests of the
  // test.
  EXPECT_EQ(platform_.request_count(), 0u);
}

// Two correct answers out of one attempted pass the tool unchecked, because comparing the counts
// is left to the platform. Its message comes back word for word, with no prefix.
TEST_F(LearningRecordToolsTest, PlatformRefusalIsTheError) {
  platform_.Refuse("/v1/learningRecord/create", 400, "questionsCorrect exceeds questionsAttempted");
  auto result = Call(tools_, "learning_record_create",
                     R"({"activityType": "practice", "title": "t", "questionsAttempted": 1,
                         "questionsCorrect": 2})");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "questionsCorrect exceeds questionsAttempted");
}

}  // namespace
}  // namespace desktop::tools
