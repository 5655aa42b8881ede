/*
 * Checks the learning loop tools against a fake platform: the bytes they post, the checks that
 * stop a call, the cutting of goal rows and the reading of credentials. Call runs a tool through
 * the schema guard, while the fixture's Unguarded goes beneath it to show that the tools' own
 * checks hold alone. Most tests are tables whose rows run in order against one fake, which counts
 * requests across the whole test. The sign-in test sets up its own fake and tools, because it has
 * to change the token between calls.
 */
#include "clients/agent/desktop/internal/tools/platform/learning_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using ::base::testing::IsOk;
using testing::Call;
using testing::FakePlatform;
using testing::Json;
using ::testing::Not;
using ::testing::StartsWith;

class LearningToolsTest : public ::testing::Test {
 protected:
  // Reaches the tool inside its guard, so that input the schema might refuse still arrives at the
  // tool's own checks.
  base::Result<std::string> Unguarded(const std::string& tool, std::string_view input) {
    return testing::Unguarded(tools_, tool)->Execute(base::Context::Background(), input);
  }

  // Declared before tools_, whose initialiser calls creds() on it; members are built in the order
  // they are declared.
  FakePlatform platform_;
  ToolMap tools_ = NewLearningTools(platform_.creds());
};

TEST_F(LearningToolsTest, FamilyIsTheCatalogueGroupInsideTheGuard) {
  std::vector<tooldesc::Tool> entries = tooldesc::LearningTools();
  ASSERT_EQ(tools_.size(), 13u);
  // Without the wrapper a fatal failure in the helper would end only the helper and let the test
  // go on.
  ASSERT_NO_FATAL_FAILURE(testing::ExpectCatalogueGroupInsideGuard(tools_, entries));
}

TEST_F(LearningToolsTest, RequestBodies) {
  struct Case {
    std::string tool, input, path, body;  // body: the exact bytes (keys sorted by the client)
  };
  // The rows for one tool differ in the value under test. In goal_create, 2.9 hours become 2, a
  // target of -3.9 becomes -3, a target of 0 is kept and the text "90" is dropped. The examDate
  // with an offset keeps it but loses its fraction of a second. For flags, "true" and 1 are left
  // out and only true is sent. In attempt_list the same bare date gives both ends of one day,
  // 00:00:00 and 23:59:59.
  const std::vector<Case> cases = {
      {"goal_list", "{}", "/v1/goal/list", R"({"pageIndex":1,"pageSize":20})"},
      // The status is the platform's to judge: sent untrimmed and unchecked.
      {"goal_list", R"({"status": " active ", "pageIndex": 2, "pageSize": 5})", "/v1/goal/list",
       R"({"pageIndex":2,"pageSize":5,"status":" active "})"},
      {"goal_list", R"({"status": ""})", "/v1/goal/list", R"({"pageIndex":1,"pageSize":20})"},
      {"goal_active", R"({"fields": ["user"]})", "/v1/goal/active", "{}"},
      {"goal_create",
       R"({"syllabusId": 4, "examDate": "2026-09-15", "weeklyHours": 2.9, "mode": "sync", "targetScore": 0, "targetGrade": "A*"})",
       "/v1/goal/create",
       R"({"examDate":"2026-09-15T00:00:00Z","mode":"sync","syllabusId":4,"targetGrade":"A*","targetScore":0,"weeklyHours":2})"},
      {"goal_create",
       R"({"syllabusId": 4.2, "examDate": "2026-09-15T08:30:00.25+08:00", "weeklyHours": 6, "mode": " self", "targetScore": -3.9, "targetGrade": ""})",
       "/v1/goal/create",
       R"({"examDate":"2026-09-15T08:30:00+08:00","mode":" self","syllabusId":4,"targetScore":-3,"weeklyHours":6})"},
      {"goal_create",
       R"({"syllabusId": 4, "examDate": "2026-09-15", "weeklyHours": 6, "mode": "sync", "targetScore": "90"})",
       "/v1/goal/create",
       R"({"examDate":"2026-09-15T00:00:00Z","mode":"sync","syllabusId":4,"weeklyHours":6})"},
      {"diagnostic_start", R"({"goalId": 12345678901234567890})", "/v1/goal/diagnostic/start",
       R"({"goalId":12345678901234567890})"},
      {"goal_diagnostic_complete", R"({"goalId": 7.9})", "/v1/goal/diagnostic/complete",
       R"({"goalId":7})"},
      {"plan_get", R"({"goalId": 7})", "/v1/plan/get", R"({"goalId":7})"},
      {"task_stream", R"({"goalId": 7})", "/v1/task/stream", R"({"goalId":7})"},
      {"task_generate_plan", R"({"goalId": 7, "force": false, "reason": "", "reasonText": "x"})",
       "/v1/task/generate-plan", R"({"goalId":7,"reasonText":"x"})"},
      {"task_generate_plan", R"({"goalId": 7, "force": true, "reason": " moved "})",
       "/v1/task/generate-plan", R"({"force":true,"goalId":7,"reason":" moved "})"},
      {"forecast_get", R"({"goalId": 7, "includeChapters": "true"})", "/v1/forecast/get",
       R"({"goalId":7})"},
      {"forecast_get", R"({"goalId": 7, "includeChapters": true})", "/v1/forecast/get",
       R"({"goalId":7,"includeChapters":true})"},
      // Blank texts are left out; the others go out with their blanks.
      {"study_nudge",
       R"({"goalId": 0, "clientNow": "   ", "surface": " desktop ", "activity": "idle"})",
       "/v1/nudge/probe", R"({"activity":"idle","surface":" desktop "})"},
      {"study_nudge", R"({"goalId": 3, "clientNow": "2026-09-15T08:00:00Z", "surface": 5})",
       "/v1/nudge/probe", R"({"clientNow":"2026-09-15T08:00:00Z","goalId":3})"},
      {"study_nudge", "", "/v1/nudge/probe", "{}"},
      {"task_complete",
       R"({"id": 5, "confirm": "true", "durationMinutes": -5, "learningRecordId": 0})",
       "/v1/task/complete", R"({"id":5})"},
      {"task_complete",
       R"({"id": 5.9, "confirm": true, "durationMinutes": 12.7, "learningRecordId": 88})",
       "/v1/task/complete",
       R"({"confirm":true,"durationMinutes":12,"id":5,"learningRecordId":88})"},
      {"task_complete", R"({"id": 5, "confirm": 1})", "/v1/task/complete", R"({"id":5})"},
      {"attempt_list", "{}", "/v1/attempt/list", R"({"pageIndex":1,"pageSize":20})"},
      {"attempt_list",
       R"({"goalId": 3, "chapterId": 0, "dateFrom": "2026-09-15", "dateTo": "2026-09-15", "pageSize": 50})",
       "/v1/attempt/list",
       R"({"dateFrom":"2026-09-15T00:00:00Z","dateTo":"2026-09-15T23:59:59Z","goalId":3,"pageIndex":1,"pageSize":50})"},
      {"attempt_stats", R"({"goalId": 3, "chapterId": 0})", "/v1/attempt/stats", R"({"goalId":3})"},
      {"attempt_stats", R"({"goalId": 3, "chapterId": 8})", "/v1/attempt/stats",
       R"({"chapterId":8,"goalId":3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.input);
    const size_t before = platform_.request_count();
    // Null is a reply that every tool in the table accepts: goal_list makes it an empty page,
    // goal_active an empty list, and the others pass it on. One canned reply therefore serves all
    // rows.
    platform_.Data(c.path, "null");
    auto result = Call(tools_, c.tool, c.input);
    ASSERT_THAT(result, IsOk());
    // Takes the request made since the count was read, as earlier rows have left theirs in the
    // same fake.
    auto request = platform_.RequestSince(before);
    EXPECT_EQ(request.path, "/api" + c.path);
    EXPECT_EQ(request.body, c.body);
  }
}

TEST_F(LearningToolsTest, OwnChecksFailBeforeAnyRequest) {
  struct Case {
    std::string tool, input, error;
  };
  const std::string bad_date = "invalid date — use ISO date (2026-09-15) or RFC3339 datetime";
  // Several rows carry more than one fault to fix which is reported first: a bad examDate wins
  // over 0.5 weekly hours, and an unknown field wins over a bad page. Others show values that read
  // as 0 and so count as missing: the text "7", -1, and 0.5 once it is cut. Dates are taken
  // strictly, so a leading blank or the month "9" without its zero is refused.
  const std::vector<Case> cases = {
      // The syllabus is checked before the missing date.
      {"goal_create", R"({"syllabusId": 0})", "syllabusId is required"},
      {"goal_create", R"({"syllabusId": "4", "examDate": "2026-09-15"})", "syllabusId is required"},
      {"goal_create", R"({"syllabusId": 4, "weeklyHours": 3, "mode": "sync"})",
       "examDate is required"},
      {"goal_create", R"({"syllabusId": 4, "examDate": "15/09/2026", "weeklyHours": 0.5})",
       "invalid examDate: " + bad_date},
      {"goal_create", R"({"syllabusId": 4, "examDate": " 2026-09-15", "weeklyHours": 3})",
       "invalid examDate: " + bad_date},
      {"goal_create", R"({"syllabusId": 4, "examDate": "2026-09-15", "weeklyHours": 0.5})",
       "weeklyHours must be greater than 0"},
      {"goal_create", R"({"syllabusId": 4, "examDate": "2026-09-15", "weeklyHours": "3"})",
       "weeklyHours must be greater than 0"},
      {"goal_create",
       R"({"syllabusId": 4, "examDate": "2026-09-15", "weeklyHours": 3, "mode": ""})",
       "mode is required"},
      {"diagnostic_start", R"({"goalId": "7"})", "goalId is required"},
      {"goal_diagnostic_complete", R"({"goalId": -1})", "goalId is required"},
      {"plan_get", R"({"goalId": 0.5})", "goalId is required"},
      {"task_stream", "{}", "goalId is required"},
      {"task_generate_plan", R"({"force": true})", "goalId is required"},
      {"forecast_get", R"({"goalId": 0})", "goalId is required"},
      {"attempt_stats", R"({"chapterId": 3})", "goalId is required"},
      {"task_complete", R"({"id": -5, "confirm": true})", "id is required"},
      {"task_complete", R"({"id": "5"})", "id is required"},
      {"attempt_list", R"({"dateFrom": "yesterday", "dateTo": "2026-09-15"})",
       "invalid dateFrom: " + bad_date},
      {"attempt_list", R"({"dateTo": "2026-9-15"})", "invalid dateTo: " + bad_date},
      {"attempt_list", R"({"pageSize": 101})", "pageSize must be between 1 and 100"},
      {"goal_list", R"({"pageIndex": -1})", "pageIndex must be at least 1"},
      {"goal_list", R"({"fields": ["stem"], "pageIndex": -1})",
       "unknown field \"stem\" — allowed: id, userId, syllabusId, examDate, targetScore, "
       "targetGrade, weeklyHours, mode, status, diagnosticDone, startDate, completedAt, "
       "createdAt, updatedAt, user, syllabus"},
      {"goal_active", R"({"fields": ["id", "chapter"]})",
       "unknown field \"chapter\" — allowed: id, userId, syllabusId, examDate, targetScore, "
       "targetGrade, weeklyHours, mode, status, diagnosticDone, startDate, completedAt, "
       "createdAt, updatedAt, user, syllabus"},
      {"goal_list", "[1]", ""},  // the decoder's own message, checked by prefix below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.input);
    // Called beneath the guard, so the messages compared here come from the tool itself.
    auto result = Unguarded(c.tool, c.input);
    ASSERT_THAT(result, Not(IsOk()));
    // An empty `error` marks the row whose message comes from the decoder; only its start is fixed
    // here, so the rest may change freely.
    if (c.error.empty()) {
      EXPECT_THAT(result.error().message(), StartsWith("invalid input: "));
    } else {
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
  // One count after the loop covers all rows: a single request from any of them would fail it.
  EXPECT_EQ(platform_.request_count(), 0u);
}

TEST_F(LearningToolsTest, GoalRowsAreCutToTheChosenFields) {
  struct Case {
    std::string name, tool, input, data, result;  // result as JSON; "" when an error
    std::string error_prefix;
  };
  // With no fields asked for, userId is cut from the row while "total" beside the list stays.
  // Asking for [" createdAt", ""] shows that names are trimmed and empty ones ignored; the second
  // row has no createdAt and becomes {}. A null reply or a missing list still gives "list": [],
  // but a bare list for goal_list, or an object for goal_active, is an error.
  const std::vector<Case> cases = {
      {"list defaults, other members kept", "goal_list", "{}",
       R"({"list": [{"id": 1, "userId": 7, "mode": "sync", "targetScore": 88.50}], "total": 1})",
       R"({"list": [{"id": 1, "mode": "sync", "targetScore": 88.50}], "total": 1})", ""},
      {"list request replaces the defaults", "goal_list", R"({"fields": [" createdAt", ""]})",
       R"({"list": [{"id": 1, "createdAt": "2026-01-01"}, {"id": 2}], "total": 2})",
       R"({"list": [{"createdAt": "2026-01-01"}, {}], "total": 2})", ""},
      {"list missing", "goal_list", "{}", R"({"total": 0})", R"({"list": [], "total": 0})", ""},
      {"list not a list", "goal_list", "{}", R"({"list": {"id": 1}})", R"({"list": []})", ""},
      {"no goals at all", "goal_list", "{}", "null", R"({"list": []})", ""},
      {"list reply a list", "goal_list", "{}", "[]", "", "unexpected response: "},
      {"active rows", "goal_active", R"({"fields": ["syllabus"]})",
       R"([{"id": 3, "syllabus": {"name": "Maths <9709>"}}])",
       R"([{"syllabus": {"name": "Maths <9709>"}}])", ""},
      {"active an object", "goal_active", "{}", R"({"id": 3})", "", "unexpected response: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table uses only the two goal tools, so the tool's name is enough to choose the path.
    platform_.Data(c.tool == "goal_list" ? "/v1/goal/list" : "/v1/goal/active", c.data);
    auto result = Call(tools_, c.tool, c.input);
    if (!c.error_prefix.empty()) {
      ASSERT_THAT(result, Not(IsOk()));
      EXPECT_THAT(result.error().message(), StartsWith(c.error_prefix));
      // A failed result holds no text, so the comparison below must be skipped.
      continue;
    }
    ASSERT_THAT(result, IsOk());
    // The expected text is parsed and written again in the tool result format, so spacing in the
    // table does not matter, while digits such as 88.50 still do.
    EXPECT_EQ(*result, base::json::Write(Json(c.result), base::json::kToolResult));
  }
}

TEST_F(LearningToolsTest, NoActiveGoalIsAnEmptyList) {
  // The blanks around null matter: they test that the reply is trimmed before it is compared. The
  // answer is the bare text [], without a closing newline.
  platform_.Data("/v1/goal/active", " null ");
  auto result = Call(tools_, "goal_active", "{}");
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(*result, "[]");
}

TEST_F(LearningToolsTest, RepliesComeBackSortedWithTheirDigits) {
  // The keys arrive as score, band, id and come back sorted. The `<` stays as it is in a tool
  // result, though request bodies escape it, and both 71.50 and the 20-digit id keep every digit.
  platform_.Data("/v1/forecast/get",
                 R"({"score": 71.50, "band": "B<A", "id": 12345678901234567890})");
  auto result = Call(tools_, "forecast_get", R"({"goalId": 7})");
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(*result,
            "{\n  \"band\": \"B<A\",\n  \"id\": 12345678901234567890,\n  \"score\": 71.50\n}\n");

  // The blanks around the platform's message are removed before it becomes the error.
  platform_.Refuse("/v1/task/complete", 40, "  not enough evidence ");
  auto refused = Call(tools_, "task_complete", R"({"id": 5})");
  ASSERT_THAT(refused, Not(IsOk()));
  EXPECT_EQ(refused.error().message(), "not enough evidence");
}

TEST_F(LearningToolsTest, ConfirmTaskComplete) {
  // Task 0 goes first, while the fake is still unused, so the count of zero proves that nothing
  // was sent.
  auto missing = ConfirmTaskComplete(platform_.creds(), 0);
  ASSERT_THAT(missing, Not(IsOk()));
  EXPECT_EQ(missing.error().message(), "taskId is required");
  EXPECT_EQ(platform_.request_count(), 0u);

  platform_.Data("/v1/task/complete", R"({"status": "completed", "id": 12})");
  auto done = ConfirmTaskComplete(platform_.creds(), 12);
  ASSERT_THAT(done, IsOk());
  EXPECT_EQ(*done, "{\n  \"id\": 12,\n  \"status\": \"completed\"\n}\n");
  // OnlyRequest fits here because the refused call above left no request behind. The body shows
  // that confirm is sent without the caller asking for it.
  auto request = platform_.OnlyRequest();
  EXPECT_EQ(request.path, "/api/v1/task/complete");
  EXPECT_EQ(request.body, R"({"confirm":true,"id":12})");
}

// One tool map is used signed out, signed in and signed out again. It is built while the token is
// still empty, so the middle call can succeed only if the credentials are read at call time, and
// the last can fail only if the earlier token is not remembered.
TEST(LearningToolsSignInTest, CredentialsAreReadOnEveryCall) {
  FakePlatform platform;
  struct Session {
    std::mutex mu;  // guards token
    std::string token;
  };
  // Shared with the closure below, so the session lasts as long as either the test or the tools
  // need it.
  auto session = std::make_shared<Session>();
  const std::string base = platform.server().Url();
  ToolMap tools = NewLearningTools([session, base] {
    // Guards the read of the token against the changes made below; the returned credentials hold
    // their own copy.
    std::lock_guard lock(session->mu);
    return PlatformCredentials{base, session->token};
  });
  const std::string no_creds = "backend credentials not set — log in to Zendro first";

  auto before = Call(tools, "plan_get", R"({"goalId": 7})");
  ASSERT_THAT(before, Not(IsOk()));
  EXPECT_EQ(before.error().message(), no_creds);
  // With an empty token the call ends before the platform is reached.
  EXPECT_EQ(platform.request_count(), 0u);

  {
    // The block releases the lock before the next Call. The credentials function takes the same
    // mutex, so holding it across the call would block for good.
    std::lock_guard lock(session->mu);
    session->token = testing::kToken;
  }
  auto signed_in = Call(tools, "plan_get", R"({"goalId": 7})");
  ASSERT_THAT(signed_in, IsOk());
  EXPECT_EQ(platform.OnlyRequest().body, R"({"goalId":7})");

  {
    std::lock_guard lock(session->mu);
    // Signs out again through the same session object; the tools are not rebuilt.
    session->token.clear();
  }
  auto after = Call(tools, "plan_get", R"({"goalId": 7})");
  ASSERT_THAT(after, Not(IsOk()));
  EXPECT_EQ(after.error().message(), no_creds);
  // Still 1, the request of the signed-in call: the last call sent nothing.
  EXPECT_EQ(platform.request_count(), 1u);
}

}  // namespace
}  // namespace desktop::tools
