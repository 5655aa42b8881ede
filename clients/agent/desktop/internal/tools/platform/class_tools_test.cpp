/*
 * Drives the class tools against a fake platform that hands out scripted replies and records each
 * request, so a test can look at both what was sent and what the tool answered. Most tests go
 * through the schema guard; the one for the tools' own checks steps around it, because the guard
 * would otherwise answer first. A test scripts the reply for a path before it makes the call.
 * Expected answers are compared as parsed JSON where only the content matters and as exact text
 * where the rendering matters too.
 */
#include "clients/agent/desktop/internal/tools/platform/class_tools.h"

#include <fmt/core.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/tools/platform/fake_platform_test.h"
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/checks.h"

namespace desktop::tools {
namespace {

using ::base::testing::IsOk;
using testing::Call;
using testing::FakePlatform;
using testing::Json;
using ::testing::Not;

// Each test gets a fresh platform and a fresh set of tools, so request counts start at zero and no
// scripted reply leaks from one test into another.
class ClassToolsTest : public ::testing::Test {
 protected:
  // Goes through the guarded tool, so the input must satisfy the catalogue's schema before the
  // tool's own code sees it. Use testing::Unguarded where the tool's own checks are to answer.
  base::Result<std::string> Run(const std::string& tool, std::string_view input) {
    return Call(tools_, tool, input);
  }

  // Must stay declared before tools_: members are initialised in declaration order, and the
  // initialiser of tools_ takes its credentials from this platform.
  FakePlatform platform_;
  ToolMap tools_ = NewClassTools(platform_.creds());
};

// The number is written out as well as compared with the catalogue, so a tool dropped from both
// sides at once still fails here.
TEST_F(ClassToolsTest, FamilyIsTheCatalogueGroupInsideTheGuard) {
  std::vector<tooldesc::Tool> entries = tooldesc::ClassTools();
  ASSERT_EQ(tools_.size(), 18u);
  // A fatal failure inside a helper leaves only the helper. The macro ends this test as well.
  ASSERT_NO_FATAL_FAILURE(testing::ExpectCatalogueGroupInsideGuard(tools_, entries));
}

// One call and what it must cause. The path is written without the "/api" prefix, which the test
// adds when it compares. The body is compared as JSON, so key order is free there, while the
// result is compared as rendered text.
struct ClassBodyCase {
  std::string tool;
  std::string input;
  std::string path;
  std::string body;    // what the platform receives
  std::string result;  // the tool's answer when it is built from the request; "" for the reply
};

TEST_F(ClassToolsTest, RequestBodiesAndConfirmations) {
  // The rows fix how arguments turn into a body. A fractional id is cut (12.7 is sent as 12),
  // while a classType of 0 and an empty name, message or date are left out. Missing paging becomes
  // page 1 of 20, but the roster request carries no paging at all. A plain start date becomes
  // 00:00:00Z and a plain end date 23:59:59Z, so the last day is included. A full datetime keeps
  // its offset and loses its fraction: 08:30:00.5+08:00 goes out as 08:30:00+08:00. The summary
  // view sends no dates even when given one.
  const std::vector<ClassBodyCase> cases = {
      // Texts go out as written, never trimmed.
      {"class_join", R"({"inviteCode": "  ab12cd34ef56ab78 "})", "/v1/school/class/join",
       R"({"inviteCode": "  ab12cd34ef56ab78 "})", ""},
      {"class_list", R"({})", "/v1/school/class/list", R"({"pageIndex": 1, "pageSize": 20})", ""},
      {"class_list", R"({"classType": 2, "pageIndex": 2, "pageSize": 5})", "/v1/school/class/list",
       R"({"classType": 2, "pageIndex": 2, "pageSize": 5})", ""},
      {"class_list", R"({"classType": 0})", "/v1/school/class/list",
       R"({"pageIndex": 1, "pageSize": 20})", ""},
      {"class_create", R"({"name": "7B", "classType": 1})", "/v1/school/class/create",
       R"({"name": "7B", "classType": 1})", ""},
      {"class_edit", R"({"id": 12.7, "name": "7C"})", "/v1/school/class/edit",
       R"({"id": 12, "name": "7C"})", R"({"id": 12, "status": "updated"})"},
      {"class_edit", R"({"id": 12, "name": ""})", "/v1/school/class/edit", R"({"id": 12})",
       R"({"id": 12, "status": "updated"})"},
      {"class_delete", R"({"id": 12})", "/v1/school/class/delete", R"({"id": 12})",
       R"({"id": 12, "status": "deleted"})"},
      {"class_reset_invite_code", R"({"classId": 4})", "/v1/school/class/resetInviteCode",
       R"({"classId": 4})", ""},
      {"class_students", R"({"classId": 4, "pageSize": 5})", "/v1/school/class/studentList",
       R"({"id": 4})", ""},
      {"class_remove_student", R"({"classId": 4, "userId": 9})", "/v1/school/class/removeStudent",
       R"({"classId": 4, "userId": 9})", R"({"classId": 4, "status": "removed", "userId": 9})"},
      {"class_add_student", R"({"classId": 4, "userId": 9})", "/v1/school/class/addStudent",
       R"({"classId": 4, "userId": 9})", R"({"classId": 4, "status": "added", "userId": 9})"},
      // Confirms "updated", not the new status; the status is signed.
      {"class_update_student_status", R"({"classId": 4, "userId": 9, "status": -1})",
       "/v1/school/class/updateStudentStatus", R"({"classId": 4, "userId": 9, "status": -1})",
       R"({"classId": 4, "status": "updated", "userId": 9})"},
      {"class_bind_syllabus", R"({"classId": 4, "syllabusId": 31})",
       "/v1/school/class/bindSyllabus", R"({"classId": 4, "syllabusId": 31})",
       R"({"classId": 4, "status": "bound", "syllabusId": 31})"},
      {"class_unbind_syllabus", R"({"classId": 4})", "/v1/school/class/unbindSyllabus",
       R"({"classId": 4})", R"({"classId": 4, "status": "unbound"})"},
      {"class_apply", R"({"inviteCode": "ab12", "message": "I am in 7B"})",
       "/v1/school/class/apply", R"({"inviteCode": "ab12", "message": "I am in 7B"})", ""},
      {"class_apply", R"({"inviteCode": "ab12", "message": ""})", "/v1/school/class/apply",
       R"({"inviteCode": "ab12"})", ""},
      // Without a status the pending requests (status 0) are asked for.
      {"class_join_request_list", R"({"classId": 4})", "/v1/school/class/joinRequest/list",
       R"({"classId": 4, "status": 0, "pageIndex": 1, "pageSize": 20})", ""},
      {"class_join_request_list", R"({"classId": 4, "status": 2, "pageIndex": 3})",
       "/v1/school/class/joinRequest/list",
       R"({"classId": 4, "status": 2, "pageIndex": 3, "pageSize": 20})", ""},
      {"class_join_request_approve", R"({"requestId": 55})", "/v1/school/class/joinRequest/approve",
       R"({"id": 55})", ""},
      {"class_join_request_reject", R"({"requestId": 55})", "/v1/school/class/joinRequest/reject",
       R"({"id": 55})", ""},
      {"class_analytics", R"({"classId": 4, "view": "summary", "startDate": "2026-09-01"})",
       "/v1/analytics/class/summary", R"({"classId": 4})", ""},
      {"class_analytics", R"({"classId": 4, "view": "earlyWarning"})",
       "/v1/analytics/class/earlyWarning", R"({"classId": 4})", ""},
      {"class_analytics",
       R"({"classId": 4, "view": "trends", "startDate": "2026-09-01", "endDate": "2026-09-15"})",
       "/v1/analytics/class/trends",
       R"({"classId": 4, "startDate": "2026-09-01T00:00:00Z", "endDate": "2026-09-15T23:59:59Z"})",
       ""},
      {"class_analytics",
       R"({"classId": 4, "view": "trends", "startDate": "", "endDate": "2026-09-15T08:30:00.5+08:00"})",
       "/v1/analytics/class/trends", R"({"classId": 4, "endDate": "2026-09-15T08:30:00+08:00"})",
       ""},
      {"class_student_attempts",
       R"({"classId": 4, "userId": 9, "chapterId": 8, "dateFrom": "2026-09-01", "dateTo": "2026-09-15"})",
       "/v1/analytics/class/studentAttempts",
       R"({"classId": 4, "userId": 9, "chapterId": 8, "dateFrom": "2026-09-01T00:00:00Z", "dateTo": "2026-09-15T23:59:59Z", "pageIndex": 1, "pageSize": 20})",
       ""},
  };
  // All rows share one platform, so each pass has to tell its own request from the earlier ones.
  for (const ClassBodyCase& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.input);
    // Taken before the call: RequestSince uses it to find the request this row caused.
    const size_t before = platform_.request_count();
    // One reply serves every row: it is an object with an empty list, which the list tools accept,
    // and the remaining tools can read it too. Rows with a fixed confirmation show that the
    // reply's id of 0 does not replace the id asked for, as in class_edit, which still answers 12.
    platform_.Data(c.path, R"({"list": [], "total": 0, "id": 0})");
    auto result = Call(tools_, c.tool, c.input);
    ASSERT_THAT(result, IsOk());
    auto request = platform_.RequestSince(before);
    EXPECT_EQ(request.path, "/api" + c.path);
    EXPECT_EQ(Json(request.body), Json(c.body)) << request.body;
    if (!c.result.empty()) {
      // The expected JSON is rendered with the tools' own output style, so indentation, key order
      // and the closing newline count, not just the values.
      EXPECT_EQ(*result, base::json::Write(Json(c.result), base::json::kToolResult));
    }
  }
}

TEST_F(ClassToolsTest, OwnChecksFailBeforeAnyRequest) {
  // Called as code outside the guard would, so that the tools' own checks,
  // not the catalogue's, answer.
  const std::string bad_date = "invalid date — use ISO date (2026-09-15) or RFC3339 datetime";
  // An empty error marks the row whose message is checked by its prefix alone.
  struct Case {
    std::string tool, input, error;
  };
  // Rows with two faults fix the order of the checks. An absent classId is reported before a bad
  // field, a bad field before a pageSize of 101, and a negative pageIndex before a bad pageSize.
  // Ids must be JSON numbers that are still positive once cut to an integer: "12" as a string, -3
  // and 0.5 (cut to 0) all count as missing. A status of 0 counts as missing too, although -1 is a
  // valid one. View names are case-sensitive.
  const std::vector<Case> cases = {
      {"class_join", R"({})", "inviteCode is required"},
      {"class_join", R"({"inviteCode": ""})", "inviteCode is required"},
      {"class_join", R"({"inviteCode": 1234})", "inviteCode is required"},
      {"class_apply", R"({"message": "hi"})", "inviteCode is required"},
      {"class_edit", R"({"id": "12", "name": "x"})", "id is required"},
      {"class_edit", R"({"id": -3})", "id is required"},
      {"class_delete", R"({"id": 0.5})", "id is required"},
      {"class_reset_invite_code", R"({})", "classId is required"},
      {"class_students", R"({"fields": ["nope"]})", "classId is required"},
      {"class_students", R"({"classId": 4, "fields": ["id", "password"]})",
       "unknown field \"password\" — allowed: id, username, realname, nickname, engname, email, "
       "mobile, avatar, sex, status, isActive, studentStatus, createdAt, updatedAt, lastLoginId"},
      {"class_students", R"({"classId": 4, "pageIndex": -2})", "pageIndex must be at least 1"},
      {"class_list", R"({"fields": ["students", "secret"], "pageSize": 101})",
       "unknown field \"secret\" — allowed: id, name, classType, inviteCode, adminUserId, "
       "syllabusId, createdAt, updatedAt, students, adminUser, teachers"},
      {"class_list", R"({"pageSize": 101})", "pageSize must be between 1 and 100"},
      {"class_join_request_list", R"({"classId": 4, "fields": ["user", "x"]})",
       "unknown field \"x\" — allowed: id, classId, userId, status, message, createdAt, "
       "updatedAt, user"},
      {"class_remove_student", R"({"userId": 9})", "classId is required"},
      {"class_remove_student", R"({"classId": 4, "userId": 0})", "userId is required"},
      {"class_add_student", R"({"classId": 4})", "userId is required"},
      {"class_update_student_status", R"({"classId": 4, "userId": 9, "status": 0})",
       "status is required"},
      {"class_update_student_status", R"({"classId": 4, "status": 1})", "userId is required"},
      {"class_bind_syllabus", R"({"classId": 4, "syllabusId": -1})", "syllabusId is required"},
      {"class_unbind_syllabus", R"({"classId": "4"})", "classId is required"},
      {"class_analytics", R"({"classId": 4})", "view is required"},
      {"class_analytics", R"({"classId": 4, "view": 3})", "view is required"},
      {"class_analytics", R"({"view": "summary"})", "classId is required"},
      {"class_analytics", R"({"classId": 4, "view": "Summary"})",
       "view must be one of summary, students, heatmap, trends, earlyWarning"},
      {"class_analytics", R"({"classId": 4, "view": "trends", "startDate": "1 Sept"})",
       "invalid startDate: " + bad_date},
      {"class_analytics", R"({"classId": 4, "view": "trends", "endDate": "2026/09/15"})",
       "invalid endDate: " + bad_date},
      {"class_student_attempts", R"({"classId": 4})", "userId is required"},
      {"class_student_attempts", R"({"classId": 4, "userId": 9, "dateTo": "soon"})",
       "invalid dateTo: " + bad_date},
      {"class_student_attempts", R"({"classId": 4, "userId": 9, "pageSize": 0.5, "pageIndex": -1})",
       "pageIndex must be at least 1"},
      {"class_join_request_approve", R"({})", "requestId is required"},
      {"class_join_request_reject", R"({"requestId": -5})", "requestId is required"},
      {"class_create", "[1]", ""},  // the input error, checked by prefix below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.input);
    auto result = testing::Unguarded(tools_, c.tool)->Execute(base::Context::Background(), c.input);
    // The streamed *result is evaluated only when the assertion fails, which is when the call
    // succeeded and there is a value to print.
    ASSERT_THAT(result, Not(IsOk())) << *result;
    if (c.error.empty()) {
      // The input is valid JSON but an array, not an object of arguments. Only the prefix is
      // fixed, which leaves the wording of the detail free.
      EXPECT_THAT(result.error().message(), ::testing::StartsWith("invalid input: "));
    } else {
      // Exact equality, so the wording and the order of the allowed field names are part of what
      // is tested.
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
  // One check after the loop is enough, because no row may send anything and the count began at
  // zero.
  EXPECT_EQ(platform_.request_count(), 0u) << "a refused call reached the platform";
}

TEST_F(ClassToolsTest, ClassListKeepsTheAskedFieldsOfEachRow) {
  // The rows differ on purpose: the first has a null syllabusId and fields outside the default
  // set, the second lacks inviteCode and syllabusId altogether.
  platform_.Data("/v1/school/class/list", R"({
    "total": 2,
    "list": [
      {"id": 1, "name": "7B", "classType": 1, "inviteCode": "ab", "adminUserId": 5,
       "syllabusId": null, "createdAt": "2026-01-01", "teachers": [{"id": 5}], "students": []},
      {"id": 2, "name": "8A", "classType": 2, "adminUserId": 6, "teachers": []}
    ]})");
  auto defaults = Run("class_list", "{}");
  ASSERT_THAT(defaults, IsOk());
  // The default fields leave out createdAt, teachers and students. A null that the platform sent
  // stays null, and a field it did not send stays absent instead of being filled in.
  EXPECT_EQ(Json(*defaults), Json(R"({"total": 2, "list": [
      {"id": 1, "name": "7B", "classType": 1, "inviteCode": "ab", "adminUserId": 5, "syllabusId": null},
      {"id": 2, "name": "8A", "classType": 2, "adminUserId": 6}]})"));
  // The parsed comparison above cannot see trailing whitespace, so the closing newline is checked
  // by itself.
  EXPECT_THAT(*defaults, ::testing::EndsWith("}\n"));

  // Asked names are trimmed and blank ones skipped, so this asks for teachers alone. Asked fields
  // replace the defaults and do not add to them, which is why id and name are gone from the rows.
  auto teachers = Run("class_list", R"({"fields": [" teachers ", ""]})");
  ASSERT_THAT(teachers, IsOk());
  EXPECT_EQ(Json(*teachers),
            Json(R"({"total": 2, "list": [{"teachers": [{"id": 5}]}, {"teachers": []}]})"));
}

TEST_F(ClassToolsTest, ListRepliesWithoutAListAnswerWithAnEmptyOne) {
  struct Case {
    std::string data, result;
  };
  // A null reply, a missing list and a list that is not an array all give an empty list. The total
  // is passed on when the reply has one, even a 3 beside an unusable list, and is not made up when
  // it is absent.
  const std::vector<Case> cases = {
      {"null", R"({"list": []})"},
      {R"({"total": 0})", R"({"list": [], "total": 0})"},
      {R"({"total": 3, "list": {"id": 1}})", R"({"list": [], "total": 3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    platform_.Data("/v1/school/class/joinRequest/list", c.data);
    auto result = Run("class_join_request_list", R"({"classId": 4})");
    ASSERT_THAT(result, IsOk());
    EXPECT_EQ(*result, base::json::Write(Json(c.result), base::json::kToolResult));
  }
  // Leniency ends at the outer value: a reply that is neither null nor an object is an error and
  // not an empty page.
  platform_.Data("/v1/school/class/joinRequest/list", "[1, 2]");
  auto not_object = Run("class_join_request_list", R"({"classId": 4})");
  ASSERT_THAT(not_object, Not(IsOk()));
  EXPECT_THAT(not_object.error().message(), ::testing::StartsWith("unexpected response: "));
}

TEST_F(ClassToolsTest, RosterIsCutToTheAskedPageKeepingTheTotal) {
  // Forty-five rows leave a short third page at size 20: rows 41 to 45. The email is there to show
  // that it is dropped unless asked for.
  std::string rows;
  for (int i = 1; i <= 45; ++i) {
    // Every row but the first brings its own leading comma, so the joined text is a valid JSON
    // array.
    rows +=
        fmt::format(R"({}{{"id": {}, "username": "s{}", "email": "s{}@x", "studentStatus": 1}})",
                    i == 1 ? "" : ",", i, i, i);
  }
  platform_.Data("/v1/school/class/studentList", R"({"total": 45, "list": [)" + rows + "]}");

  auto page3 = Run("class_students", R"({"classId": 4, "pageIndex": 3, "pageSize": 20})");
  ASSERT_THAT(page3, IsOk());
  auto value = Json(*page3);
  // Total stays the size of the whole class, not of the page, so the model can tell that there are
  // more rows to ask for.
  EXPECT_EQ(value.Find("total")->NumberText(), "45");
  const auto& list = value.Find("list")->AsArray();
  ASSERT_EQ(list.size(), 5u);
  // Page 3 skips (3 - 1) * 20 = 40 rows and so begins with id 41. Checking the last row as well
  // shows that the cut neither loses nor repeats one at the end.
  EXPECT_EQ(list.front(), Json(R"({"id": 41, "username": "s41", "studentStatus": 1})"));
  EXPECT_EQ(list.back().Find("id")->NumberText(), "45");

  // Page 4 would start after 60 rows, past the 45 there are. That is an empty page with the total
  // kept, not an error.
  auto page4 = Run("class_students", R"({"classId": 4, "pageIndex": 4, "pageSize": 20})");
  ASSERT_THAT(page4, IsOk());
  EXPECT_EQ(Json(*page4), Json(R"({"total": 45, "list": []})"));

  // A page index far past any roster, where index times size overflows.
  auto far =
      Run("class_students", R"({"classId": 4, "pageIndex": 9223372036854775807, "pageSize": 100})");
  // Such an index is valid input, since it is at least 1, so the call must succeed with an empty
  // page. A start position that wrapped round could wrongly land on real rows.
  ASSERT_THAT(far, IsOk());
  EXPECT_EQ(Json(*far), Json(R"({"total": 45, "list": []})"));

  // Without a pageIndex the first page is cut, here to two rows, and the asked field takes the
  // place of the defaults.
  auto emails = Run("class_students", R"({"classId": 4, "fields": ["email"], "pageSize": 2})");
  ASSERT_THAT(emails, IsOk());
  EXPECT_EQ(Json(*emails),
            Json(R"({"total": 45, "list": [{"email": "s1@x"}, {"email": "s2@x"}]})"));
  // Looks at all the calls above: page, size and fields are applied to the reply inside the tool,
  // so changing them must not change the request.
  for (const auto& request : platform_.requests()) {
    EXPECT_EQ(Json(request.body), Json(R"({"id": 4})"))
        << "the roster request carries only the class";
  }
}

TEST_F(ClassToolsTest, ApplicationCopiesTheReplysMembers) {
  // The reply's own status is 0 and one member is null, to show which members are copied and which
  // are not.
  platform_.Data(
      "/v1/school/class/apply",
      R"({"id": 77, "classId": 4, "userId": null, "message": "hi", "status": 0, "extra": 1})");
  auto applied = Run("class_apply", R"({"inviteCode": "ab12"})");
  ASSERT_THAT(applied, IsOk());
  // The status is the word "applied", not the platform's 0. The null userId is left out, and so is
  // the member the tool does not know.
  EXPECT_EQ(*applied,
            "{\n  \"classId\": 4,\n  \"id\": 77,\n  \"message\": \"hi\",\n  \"status\": "
            "\"applied\"\n}\n");

  // A null reply still counts as a successful application; with nothing to copy, the status stands
  // alone.
  platform_.Data("/v1/school/class/apply", "null");
  auto bare = Run("class_apply", R"({"inviteCode": "ab12"})");
  ASSERT_THAT(bare, IsOk());
  EXPECT_EQ(*bare, "{\n  \"status\": \"applied\"\n}\n");

  // A string is refused as a reply here, whereas the approve and reject tools accept one and
  // answer from the request.
  platform_.Data("/v1/school/class/apply", R"("queued")");
  auto odd = Run("class_apply", R"({"inviteCode": "ab12"})");
  ASSERT_THAT(odd, Not(IsOk()));
  EXPECT_THAT(odd.error().message(), ::testing::StartsWith("unexpected response: "));
}

TEST_F(ClassToolsTest, DecisionsAnswerFromTheReplyOrTheRequest) {
  struct Case {
    std::string tool, data, result;
  };
  // Every row asks about request 55. A usable id in the reply wins (56), while a missing id or an
  // id of 0 falls back to 55. classId and userId appear only when the reply holds them and they
  // are not null. A reply that is null, an array or a string still gives a confirmation, built
  // from the request alone.
  const std::vector<Case> cases = {
      {"class_join_request_approve", R"({"id": 56, "classId": 4, "userId": 9, "status": 1})",
       R"({"classId": 4, "requestId": 56, "status": "approved", "userId": 9})"},
      {"class_join_request_reject", R"({"classId": 4})",
       R"({"classId": 4, "requestId": 55, "status": "rejected"})"},
      {"class_join_request_reject", R"({"id": 0, "userId": null})",
       R"({"requestId": 55, "status": "rejected"})"},
      {"class_join_request_reject", "null", R"({"requestId": 55, "status": "rejected"})"},
      {"class_join_request_approve", R"([1, 2])", R"({"requestId": 55, "status": "approved"})"},
      {"class_join_request_approve", R"("done")", R"({"requestId": 55, "status": "approved"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.data);
    // The reply is scripted only for the path of the tool under test, so a tool that posted to the
    // other path would not get it.
    platform_.Data(c.tool == "class_join_request_approve" ? "/v1/school/class/joinRequest/approve"
                                                          : "/v1/school/class/joinRequest/reject",
                   c.data);
    auto result = Run(c.tool, R"({"requestId": 55})");
    ASSERT_THAT(result, IsOk());
    EXPECT_EQ(*result, base::json::Write(Json(c.result), base::json::kToolResult));
  }
}

TEST_F(ClassToolsTest, ReplyToolsRenderTheDataAndRefusalsComeBackUnchanged) {
  // The id is above the largest signed 64-bit integer and has more digits than a double can hold,
  // so it survives only if numbers are carried as written. The ampersand shows that the output
  // does not escape it.
  platform_.Data("/v1/school/class/create",
                 R"({"name": "7B & 7C", "inviteCode": "ab", "id": 12345678901234567890})");
  auto created = Run("class_create", R"({"name": "7B & 7C"})");
  ASSERT_THAT(created, IsOk());
  EXPECT_EQ(*created,
            "{\n  \"id\": 12345678901234567890,\n  \"inviteCode\": \"ab\",\n  \"name\": \"7B & "
            "7C\"\n}\n");

  // The platform's message is the whole error, with no prefix added, both for this refusal and for
  // the one with 403 below.
  platform_.Refuse("/v1/school/class/join", 1, "already a member of an administrative class");
  auto refused = Run("class_join", R"({"inviteCode": "ab12"})");
  ASSERT_THAT(refused, Not(IsOk()));
  EXPECT_EQ(refused.error().message(), "already a member of an administrative class");

  platform_.Refuse("/v1/school/class/delete", 403, "no class-manage standing", 403);
  auto denied = Run("class_delete", R"({"id": 3})");
  ASSERT_THAT(denied, Not(IsOk()));
  EXPECT_EQ(denied.error().message(), "no class-manage standing");
}

TEST_F(ClassToolsTest, GuardRefusesUnknownArgumentsFirst) {
  auto result = Run("class_list", R"({"page": 1})");
  ASSERT_THAT(result, Not(IsOk()));
  // Only part of the message is matched, as the rest is the guard's own wording. The request count
  // then shows that the guard stopped the call before the tool could send anything.
  EXPECT_THAT(result.error().message(), ::testing::HasSubstr("unknown parameter \"page\""));
  EXPECT_EQ(platform_.request_count(), 0u);
}

TEST_F(ClassToolsTest, AllowedFieldListsAreTheOnesTheCatalogueAdvertises) {
  // The error for an unknown field names the allowed list; it must be the one
  // the model was told about.
  for (const std::string name : {"class_list", "class_students", "class_join_request_list"}) {
    SCOPED_TRACE(name);
    // The schema is looked up by tool name in the catalogue, so the expected list is never written
    // out here and follows the catalogue when that changes.
    std::vector<tooldesc::Tool> entries = tooldesc::ClassTools();
    std::string schema;
    for (const auto& e : entries) {
      if (e.name == name) schema = e.input_schema;
    }
    auto parsed = Json(schema);
    std::string fields_desc =
        parsed.Find("properties")->Find("fields")->Find("description")->AsString();
    // The allowed names exist only inside the description's prose. They are taken out with the
    // catalogue's own parser, so the description has to stay in the form it reads.
    std::vector<std::string> advertised = tooldesc::FieldListFromDesc(fields_desc);
    // The roster tool reports a missing classId before it looks at fields, so an id is needed to
    // reach the field error. No reply is scripted, because the call ends before anything is sent.
    std::string input =
        name == "class_list" ? R"({"fields": ["zzz"]})" : R"({"classId": 1, "fields": ["zzz"]})";
    auto result = Run(name, input);
    ASSERT_THAT(result, Not(IsOk()));
    // The names are joined in the advertised order, so a tool listing the same fields in another
    // order fails as well.
    EXPECT_EQ(result.error().message(),
              "unknown field \"zzz\" — allowed: " + fmt::format("{}", fmt::join(advertised, ", ")));
  }
}

TEST_F(ClassToolsTest, ToolsOfOneFamilyRunAtTheSameTime) {
  // Both replies are scripted before any thread starts, and the two differ so that an answer given
  // to the wrong call shows up.
  platform_.Data("/v1/school/class/list", R"({"total": 1, "list": [{"id": 1, "name": "7B"}]})");
  platform_.Data("/v1/school/class/studentList", R"({"total": 1, "list": [{"id": 9}]})");
  constexpr int kCalls = 8;
  // Sized up front so that each thread writes to its own element. Appending from several threads
  // would need a lock.
  std::vector<std::string> results(kCalls);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference and stays alive until the threads are joined.
    threads.emplace_back([&, i] {
      auto r = i % 2 == 0 ? Run("class_list", "{}") : Run("class_students", R"({"classId": 4})");
      // An error is stored as text and compared later on the main thread, since a fatal assertion
      // inside the thread would leave only this lambda.
      results[i] = r.has_value() ? *r : "error: " + r.error().message();
    });
  }
  // The results may be read only after every thread has been joined.
  for (auto& t : threads) t.join();
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(Json(results[i]),
              Json(i % 2 == 0 ? R"({"total": 1, "list": [{"id": 1, "name": "7B"}]})"
                              : R"({"total": 1, "list": [{"id": 9}]})"))
        << results[i];
  }
  // Eight calls make exactly eight requests: none is repeated and none is answered from another
  // call's reply.
  EXPECT_EQ(platform_.request_count(), static_cast<size_t>(kCalls));
}

}  // namespace
}  // namespace desktop::tools
