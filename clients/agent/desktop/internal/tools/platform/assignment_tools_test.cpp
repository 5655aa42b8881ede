/*
 * Runs the assignment tools against a fake platform and checks both ends of a call: the JSON body
 * that reaches the platform and the text or error that comes back. The fixture gives every test a
 * fresh fake and a tool map wired to its credentials. Call goes through the schema guard while
 * Unguarded reaches the tool behind it, which separates what the guard refuses from what the tool
 * itself does. One fake records the requests of a whole test, so the loops that inspect bodies
 * note the count before a call and read the request made after it.
 */
#include "clients/agent/desktop/internal/tools/platform/assignment_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

class AssignmentToolsTest : public ::testing::Test {
 protected:
  FakePlatform platform_;
  // Must stay below platform_: members are initialised in the order they are declared, and this
  // initialiser already calls platform_.creds().
  ToolMap tools_ = NewAssignmentTools(platform_.creds());
};

TEST_F(AssignmentToolsTest, FamilyIsTheCatalogueGroupInsideTheGuard) {
  std::vector<tooldesc::Tool> entries = tooldesc::AssignmentTools();
  ASSERT_EQ(tools_.size(), 8u);
  // A fatal assertion inside a helper ends only that helper; the wrapper makes its failure fatal
  // for this test as well.
  ASSERT_NO_FATAL_FAILURE(testing::ExpectCatalogueGroupInsideGuard(tools_, entries));
}

struct BodyCase {
  std::string tool;
  std::string input;
  // Written without the "/api" prefix, which the test puts in front when it compares.
  std::string path;
  std::string body;  // what the platform receives
};

TEST_F(AssignmentToolsTest, RequestBodies) {
  // A bare date becomes the last second of its day, 2026-09-15 giving 2026-09-15T23:59:59Z, while
  // a full datetime keeps its own offset. Odd values do not fail here: paperId 9.7 is cut to 9,
  // and a deadline of 5, a number and not text, is dropped. A list with classId 0 goes out without
  // that key, and empty input gives page 1 with 20 rows.
  const std::vector<BodyCase> cases = {
      {"assignment_create",
       R"({"classId": 3, "paperId": 9, "paperType": "exam", "title": "Mock 1", "deadline": "2026-09-15"})",
       "/v1/classAssignment/create",
       R"({"classId": 3, "paperId": 9, "paperType": "exam", "title": "Mock 1", "deadline": "2026-09-15T23:59:59Z"})"},
      {"assignment_create",
       R"({"classId": 3, "paperId": 9, "paperType": "past", "deadline": "2026-09-15T18:00:00+08:00"})",
       "/v1/classAssignment/create",
       R"({"classId": 3, "paperId": 9, "paperType": "past", "deadline": "2026-09-15T18:00:00+08:00"})"},
      // An empty title is left to the platform (the paper's name); the paper
      // type is sent as written, untested.
      {"assignment_create", R"({"classId": 3, "paperId": 9, "paperType": "weird", "title": ""})",
       "/v1/classAssignment/create", R"({"classId": 3, "paperId": 9, "paperType": "weird"})"},
      {"assignment_create",
       R"({"classId": 3, "paperId": 9.7, "paperType": "random", "deadline": 5, "title": "  x "})",
       "/v1/classAssignment/create",
       R"({"classId": 3, "paperId": 9, "paperType": "random", "title": "  x "})"},
      {"assignment_list", R"({"classId": 0})", "/v1/classAssignment/list",
       R"({"pageIndex": 1, "pageSize": 20})"},
      {"assignment_list", R"({"classId": 12, "pageIndex": 3, "pageSize": 100})",
       "/v1/classAssignment/list", R"({"classId": 12, "pageIndex": 3, "pageSize": 100})"},
      {"assignment_list", "", "/v1/classAssignment/list", R"({"pageIndex": 1, "pageSize": 20})"},
      {"assignment_start", R"({"assignmentId": 7})", "/v1/classAssignment/start",
       R"({"assignmentId": 7})"},
      {"assignment_submissions", R"({"assignmentId": 7})", "/v1/classAssignment/submissionList",
       R"({"assignmentId": 7})"},
      {"assignment_submission_detail", R"({"assignmentId": 7, "userId": 42})",
       "/v1/classAssignment/submissionDetail", R"({"assignmentId": 7, "userId": 42})"},
      {"assignment_delete", R"({"assignmentId": 8})", "/v1/classAssignment/delete",
       R"({"assignmentId": 8})"},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.input);
    // The fake keeps counting across the cases, so this count marks where the request of the
    // current case begins.
    const size_t before = platform_.request_count();
    auto result = Call(tools_, c.tool, c.input);
    ASSERT_THAT(result, IsOk());
    auto request = platform_.RequestSince(before);
    EXPECT_EQ(request.path, "/api" + c.path);
    // Both sides are parsed first, so key order and spacing do not matter; the raw body is printed
    // on failure.
    EXPECT_EQ(Json(request.body), Json(c.body)) << request.body;
  }
}

// The answers must pass through the tool without being reinterpreted. 1.50 would lose its last
// zero if it were printed again from a double, and 12345678901234567890 is above the largest
// signed 64-bit integer, 9223372036854775807, and beyond what a double holds exactly.
TEST_F(AssignmentToolsTest, SubmissionsGoOutExactlyAsWritten) {
  // Written with sorted keys, as the client sends every object.
  const std::string submissions =
      R"([{"answers":[{"answer":"[\"A\",\"C\"]","questionContentId":1.50}],"questionId":12345678901234567890}])";
  auto result = Call(tools_, "assignment_submit",
                     R"({"assignmentId": 7, "submissions": )" + submissions + "}");
  ASSERT_THAT(result, IsOk());
  // Compared as text and not through Json, because parsing both sides could hide a number that
  // changed its spelling.
  EXPECT_EQ(platform_.OnlyRequest().body,
            R"({"assignmentId":7,"submissions":)" + submissions + "}");
}

TEST_F(AssignmentToolsTest, IdsOutsideTheGuardAreLeftToThePlatform) {
  // Without the guard a 0 class is sent for the platform to refuse, and a
  // negative one not at all; an id that is no number goes out as 0.
  struct Case {
    std::string tool, input, body;
  };
  const std::vector<Case> cases = {
      {"assignment_create", R"({"classId": 0, "paperId": 9, "paperType": "exam"})",
       R"({"classId": 0, "paperId": 9, "paperType": "exam"})"},
      {"assignment_create", R"({"classId": -4, "paperId": 9, "paperType": "exam"})",
       R"({"paperId": 9, "paperType": "exam"})"},
      {"assignment_start", R"({"assignmentId": "7"})", R"({"assignmentId": 0})"},
      {"assignment_close", R"({})", R"({"assignmentId": 0})"},
      // Submissions are sent only when given and not null.
      {"assignment_submit", R"({"assignmentId": 7})", R"({"assignmentId": 7})"},
      {"assignment_submit", R"({"assignmentId": 7, "submissions": null})",
       R"({"assignmentId": 7})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const size_t before = platform_.request_count();
    // Call would stop some of these inputs at the guard, so the tool behind it is run directly.
    auto result = testing::Unguarded(tools_, c.tool)->Execute(base::Context::Background(), c.input);
    ASSERT_THAT(result, IsOk());
    EXPECT_EQ(Json(platform_.RequestSince(before).body), Json(c.body));
  }
  // Through the guard a 0 class is missing and nothing is sent.
  const size_t before = platform_.request_count();
  auto guarded =
      Call(tools_, "assignment_create", R"({"classId": 0, "paperId": 9, "paperType": "exam"})");
  ASSERT_THAT(guarded, Not(IsOk()));
  EXPECT_EQ(guarded.error().message(), "classId is required");
  // The unchanged count shows that the refusal came before any post.
  EXPECT_EQ(platform_.request_count(), before);
}

TEST_F(AssignmentToolsTest, OwnChecksFailBeforeAnyRequest) {
  const std::string bad_date = "invalid date — use ISO date (2026-09-15) or RFC3339 datetime";
  struct Case {
    std::string tool, input, error;
  };
  // The date text is not trimmed, so one leading space is enough to make it invalid, and slashes
  // are not taken for dashes. The tool puts "invalid deadline: " in front of the cause.
  const std::vector<Case> cases = {
      {"assignment_create",
       R"({"classId": 3, "paperId": 9, "paperType": "exam", "deadline": "tomorrow"})",
       "invalid deadline: " + bad_date},
      {"assignment_create",
       R"({"classId": 3, "paperId": 9, "paperType": "exam", "deadline": "2026/09/15"})",
       "invalid deadline: " + bad_date},
      {"assignment_create",
       R"({"classId": 3, "paperId": 9, "paperType": "exam", "deadline": " 2026-09-15"})",
       "invalid deadline: " + bad_date},
      {"assignment_list", R"({"pageSize": 500})", "pageSize must be between 1 and 100"},
      {"assignment_list", R"({"pageIndex": -1})", "pageIndex must be at least 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto result = Call(tools_, c.tool, c.input);
    ASSERT_THAT(result, Not(IsOk()));
    EXPECT_EQ(result.error().message(), c.error);
  }
  // "[1]" is valid JSON but no object, so decoding the arguments fails; the guard is bypassed to
  // reach that step.
  auto bad =
      testing::Unguarded(tools_, "assignment_start")->Execute(base::Context::Background(), "[1]");
  ASSERT_THAT(bad, Not(IsOk()));
  EXPECT_THAT(bad.error().message(), ::testing::StartsWith("invalid input: "));
  // Covers the whole test, the loop included, since the fake is new for each test.
  EXPECT_EQ(platform_.request_count(), 0u);
}

// The expected text pins the rendering: keys sorted at each level whatever order the platform
// used, two spaces of indent, 1.50 kept as written, "<" and "&" not escaped, and a newline at the
// end.
TEST_F(AssignmentToolsTest, ReplyIsRenderedSortedIndentedAndExact) {
  platform_.Data(
      "/v1/classAssignment/start",
      R"({"total": 2, "records": [{"score": 1.50, "stem": "a < b & c"}], "assignmentId": 7})");
  auto result = Call(tools_, "assignment_start", R"({"assignmentId": 7})");
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(*result,
            "{\n"
            "  \"assignmentId\": 7,\n"
            "  \"records\": [\n"
            "    {\n"
            "      \"score\": 1.50,\n"
            "      \"stem\": \"a < b & c\"\n"
            "    }\n"
            "  ],\n"
            "  \"total\": 2\n"
            "}\n");
}

TEST_F(AssignmentToolsTest, CloseAndDeleteConfirmFromTheRequest) {
  // The reply disagrees with the request on purpose: 99 and "whatever" must not show up in the
  // confirmation, which is built from the id that was sent.
  platform_.Data("/v1/classAssignment/close", R"({"assignmentId": 99, "status": "whatever"})");
  auto closed = Call(tools_, "assignment_close", R"({"assignmentId": 7})");
  ASSERT_THAT(closed, IsOk());
  EXPECT_EQ(*closed, "{\n  \"assignmentId\": 7,\n  \"status\": \"closed\"\n}\n");
  auto deleted = Call(tools_, "assignment_delete", R"({"assignmentId": 8})");
  ASSERT_THAT(deleted, IsOk());
  EXPECT_EQ(*deleted, "{\n  \"assignmentId\": 8,\n  \"status\": \"deleted\"\n}\n");
}

TEST_F(AssignmentToolsTest, PlatformRefusalsAndBadRepliesAreTheToolsError) {
  // The spaces around the platform's message are expected to be trimmed in the tool's error.
  platform_.Refuse("/v1/classAssignment/submit", 40003, "  the assignment is closed ");
  auto refused = Call(tools_, "assignment_submit", R"({"assignmentId": 7, "submissions": []})");
  ASSERT_THAT(refused, Not(IsOk()));
  EXPECT_EQ(refused.error().message(), "the assignment is closed");

  // With an empty message there is nothing to show, so the HTTP status becomes the error text.
  platform_.Refuse("/v1/classAssignment/close", 40300, "", 403);
  auto close = Call(tools_, "assignment_close", R"({"assignmentId": 7})");
  ASSERT_THAT(close, Not(IsOk()));
  EXPECT_EQ(close.error().message(), "HTTP 403");

  // Set on the server directly to send a success code with no "data" member, which a tool that
  // renders the data cannot accept.
  platform_.server().On("/api/v1/classAssignment/start",
                        base::testing::Reply::Json(R"({"code":0,"message":""})"));
  auto no_data = Call(tools_, "assignment_start", R"({"assignmentId": 7})");
  ASSERT_THAT(no_data, Not(IsOk()));
  EXPECT_THAT(no_data.error().message(), ::testing::StartsWith("unexpected response: "));
}

TEST_F(AssignmentToolsTest, WithoutCredentialsNothingIsSent) {
  // Uses its own credentials function in place of the fixture's. A list call needs no arguments,
  // so the failure comes from the credentials and not from the input.
  ToolMap tools = NewAssignmentTools([] { return PlatformCredentials{"", ""}; });
  auto result = Call(tools, "assignment_list", "{}");
  ASSERT_THAT(result, Not(IsOk()));
  EXPECT_EQ(result.error().message(), "backend credentials not set — log in to Zendro first");
}

}  // namespace
}  // namespace desktop::tools
