/*
 * Runs the six tools against a fake platform and checks both the text they return and the requests
 * they send. Most calls go through the schema guard, as they do in use; those meant to reach a
 * runner's own checks, or to pass it a context, go round the guard. Several tests use positions in
 * the list of recorded requests, so the order and number of calls inside a test matter.
 */
#include "clients/agent/desktop/internal/tools/platform/teacher_application_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using testing::Call;
using testing::FakePlatform;
using ::testing::IsEmpty;
using testing::Json;

// Each test gets a new fake and a new set of tools built over its credentials, so request counts
// begin at zero.
class TeacherApplicationToolsTest : public ::testing::Test {
 protected:
  // Runs the tool without its schema guard, so that input the schema may refuse still reaches the
  // runner's own checks.
  base::Result<std::string> CallUnguarded(const std::string& name, std::string_view input) {
    return testing::Unguarded(tools_, name)->Execute(base::Context::Background(), input);
  }
  // The body of the one request sent since `before`.
  base::json::Value SentSince(size_t before) { return Json(platform_.RequestSince(before).body); }

  FakePlatform platform_;
  // Has to stay below platform_: members are initialized in order of declaration, and this one
  // takes its credentials from the fake.
  ToolMap tools_ = NewTeacherApplicationTools(platform_.creds());
};

TEST_F(TeacherApplicationToolsTest, SixGuardedToolsFromTheCatalogue) {
  const std::vector<tooldesc::Tool> entries = tooldesc::TeacherApplicationTools();
  // The loop below finds every catalogue entry among the tools; the size keeps the map from
  // holding anything beyond the expected six.
  ASSERT_EQ(tools_.size(), 6u);
  for (const tooldesc::Tool& entry : entries) {
    SCOPED_TRACE(entry.name);
    ASSERT_TRUE(tools_.contains(entry.name));
    EXPECT_EQ(tools_.at(entry.name)->Description(), entry.description);
    EXPECT_EQ(tools_.at(entry.name)->InputSchema(), entry.input_schema);
  }
}

TEST_F(TeacherApplicationToolsTest, ApplySendsTrimmedTextsOnItsOwnContext) {
  auto blank = Call(tools_, "teacher_apply", R"({"motivation":"   ","experience":"x"})");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "motivation is required");
  // A number in place of a text reads as empty, so the runner reports the member as missing.
  auto no_exp = CallUnguarded("teacher_apply", R"({"motivation":"m","experience":7})");
  ASSERT_FALSE(no_exp);
  EXPECT_EQ(no_exp.error().message(), "experience is required");
  EXPECT_EQ(platform_.request_count(), 0u);

  // The reply's data is a bare text on purpose: the tool does not read it and answers with its
  // fixed sentence.
  platform_.Data("/v1/user/teacher/apply", R"("anything")");
  // A cancelled run still submits the application.
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  // Cancelled before the tool starts, so the request recorded below can only have gone out on a
  // different context.
  cancel();
  auto result = testing::Unguarded(tools_, "teacher_apply")
                    ->Execute(ctx, R"({"motivation":"  I teach  ","experience":"\t10 years\n"})");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result,
            "Teacher application submitted successfully (教师申请已提交). Use "
            "teacher_application_status to check progress.");
  EXPECT_EQ(SentSince(0), Json(R"({"motivation":"I teach","experience":"10 years"})"));
}

TEST_F(TeacherApplicationToolsTest, StatusTellsNoApplicationFromFailure) {
  struct Case {
    int code;
    std::string message;
    int status;
    bool ok;
    std::string want;
  };
  // The first two cases show that any non-zero code below HTTP 400 means no application, with the
  // message passed on untrimmed, hence the double space. The last two are failures by HTTP status:
  // the message is trimmed, and "HTTP 403" stands in when there is none.
  const Case cases[] = {
      {404, " none yet ", 200, true, "No teacher application found:  none yet "},
      {7, "", 200, true, "No teacher application found: "},
      {0, "", 403, false, "HTTP 403"},
      {1, " forbidden ", 403, false, "forbidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    size_t before = platform_.request_count();
    platform_.Refuse("/v1/user/teacher/application", c.code, c.message, c.status);
    auto result = Call(tools_, "teacher_application_status", "");
    EXPECT_EQ(SentSince(before), Json("{}"));
    ASSERT_EQ(result.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *result : result.error().message(), c.want);
  }
  platform_.Data("/v1/user/teacher/application", R"({"status":1,"id":3,"score":1.50})");
  auto found = Call(tools_, "teacher_application_status", "{}");
  ASSERT_TRUE(found) << found.error().message();
  // The keys come out sorted, though the reply had status first, and 1.50 keeps its final zero.
  EXPECT_EQ(*found, "{\n  \"id\": 3,\n  \"score\": 1.50,\n  \"status\": 1\n}\n");

  // Empty credentials must surface as an error and not be mistaken for "no application".
  ToolMap signed_out = NewTeacherApplicationTools([] { return PlatformCredentials{}; });
  auto no_creds = Call(signed_out, "teacher_application_status", "{}");
  ASSERT_FALSE(no_creds);
  EXPECT_EQ(no_creds.error().message(), kNoCredentialsMessage);
}

TEST_F(TeacherApplicationToolsTest, QuerySendsOnlyMeaningfulFilters) {
  struct Case {
    std::string input, sent;
  };
  // The page defaults to 1 and the size to 20. In the second case 2.7 is cut to 2, the date keeps
  // its leading space and the empty end date is dropped. In the third the status is a text and the
  // date a number, so neither is sent.
  const Case cases[] = {
      {R"({"status":0,"userId":-3})", R"({"pageIndex":1,"pageSize":20})"},
      {R"({"status":2.7,"userId":8,"startDate":" 2026-01-01","endDate":"","pageSize":5})",
       R"({"pageIndex":1,"pageSize":5,"status":2,"userId":8,"startDate":" 2026-01-01"})"},
      {R"({"status":"1","startDate":3})", R"({"pageIndex":1,"pageSize":20})"},
  };
  platform_.Data("/v1/admin/teacher-applications/list", R"({"list":[],"total":0})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    size_t before = platform_.request_count();
    auto result = CallUnguarded("teacher_application_query", c.input);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(SentSince(before), Json(c.sent));
  }
  // One above the upper limit of 100; the count taken here shows that the refusal came before any
  // request.
  size_t before = platform_.request_count();
  auto big = Call(tools_, "teacher_application_query", R"({"pageSize":101})");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "pageSize must be between 1 and 100");
  EXPECT_EQ(platform_.request_count(), before);
}

TEST_F(TeacherApplicationToolsTest, DetailApproveAndReject) {
  platform_.Data("/v1/admin/teacher-applications/detail", R"({"id":9,"note":"<ok>"})");
  // The fraction passes the guard and is cut to 9 before it is sent.
  auto detail = Call(tools_, "teacher_application_detail", R"({"id":9.8})");
  ASSERT_TRUE(detail) << detail.error().message();
  EXPECT_EQ(*detail, "{\n  \"id\": 9,\n  \"note\": \"<ok>\"\n}\n");
  // The arguments 0, 1 and 2 to SentSince in this test count the requests made so far, so a call
  // added in between shifts the later ones.
  EXPECT_EQ(SentSince(0), Json(R"({"id":9})"));

  auto approved = Call(tools_, "teacher_application_approve", R"({"id":9})");
  ASSERT_TRUE(approved) << approved.error().message();
  EXPECT_EQ(*approved, "Teacher application 9 approved; teacher role granted (已通过).");
  // Approving without notes still sends the member, as an empty text.
  EXPECT_EQ(SentSince(1), Json(R"({"adminNotes":"","id":9})"));

  auto rejected =
      Call(tools_, "teacher_application_reject", R"({"id":9,"adminNotes":"  no record  "})");
  ASSERT_TRUE(rejected) << rejected.error().message();
  EXPECT_EQ(*rejected, "Teacher application 9 rejected (已拒绝).");
  EXPECT_EQ(SentSince(2), Json(R"({"adminNotes":"no record","id":9})"));
}

TEST_F(TeacherApplicationToolsTest, ChecksFailBeforeAnyRequest) {
  struct Case {
    std::string tool, input, want;
  };
  // The fourth case lacks an id and has blank notes, which fixes the order: the id is reported
  // first. An id of 0 counts as missing even when a reason is given.
  const Case cases[] = {
      {"teacher_application_approve", R"({"id":0})", "id is required"},
      {"teacher_application_detail", R"({"id":""})", "id is required"},
      {"teacher_application_reject", R"({"id":9,"adminNotes":"   "})",
       "adminNotes (rejection reason) is required"},
      {"teacher_application_reject", R"({"adminNotes":"   "})", "id is required"},
      {"teacher_application_reject", R"({"id":0,"adminNotes":"reason"})", "id is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.input);
    auto result = CallUnguarded(c.tool, c.input);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.want);
  }
  // One check after the loop covers all the cases, since none of them may send anything.
  EXPECT_EQ(platform_.request_count(), 0u);
}

TEST_F(TeacherApplicationToolsTest, RefusalsOfTheAdministratorToolsFail) {
  // The same kind of refusal that the status tool turns into an answer has to stay an error here,
  // or a failed approval would read as done.
  platform_.Refuse("/v1/admin/teacher-applications/approve", 403, "no permission");
  auto result = Call(tools_, "teacher_application_approve", R"({"id":9,"adminNotes":"ok"})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "no permission");
}

}  // namespace
}  // namespace desktop::tools
