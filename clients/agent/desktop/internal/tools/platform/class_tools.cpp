/*
 * Implements the class tools as functions of one shape: decode the input, check the arguments,
 * post a JSON body and turn the outcome into text. The checks return before the post, so a bad
 * argument sends nothing. The answer takes one of three routes: PostForReply for the platform's
 * reply, PostForStatus for a confirmation built from the values sent, or the internal result
 * functions for filtered lists, applications and decisions. NewClassTools ties each function to
 * its tool name over one shared client. The functions keep no state between calls.
 */
#include "clients/agent/desktop/internal/tools/platform/class_tools.h"

#include <fmt/core.h>

#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "clients/agent/desktop/internal/tools/platform/attempt_list_payload.h"
#include "clients/agent/desktop/internal/tools/platform/class_results.h"
#include "clients/agent/desktop/internal/tools/platform/normalize_date.h"
#include "clients/agent/desktop/internal/tools/platform/pass_through_run.h"
#include "clients/agent/desktop/internal/tools/platform/scalar_args.h"
#include "clients/agent/desktop/internal/tools/platform/tool_args.h"
#include "clients/agent/desktop/internal/tools/platform/tool_json.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using base::json::Object;
using base::json::Value;
using internal::RowPage;

// Allowed fields (also the order the error for an unknown field names them)
// and default fields of the three list tools.
const std::vector<std::string> kClassListAllowed = {
    "id",        "name",      "classType", "inviteCode", "adminUserId", "syllabusId",
    "createdAt", "updatedAt", "students",  "adminUser",  "teachers"};
// The defaults apply when a call names no fields. The two timestamps, students, adminUser and
// teachers are returned only when asked for by name.
const std::vector<std::string> kClassListDefaults = {"id",         "name",        "classType",
                                                     "inviteCode", "adminUserId", "syllabusId"};
const std::vector<std::string> kStudentsAllowed = {
    "id",       "username",      "realname",  "nickname",  "engname",
    "email",    "mobile",        "avatar",    "sex",       "status",
    "isActive", "studentStatus", "createdAt", "updatedAt", "lastLoginId"};
// Contact details such as email and mobile are allowed but not in the defaults, so they reach the
// model only on request.
const std::vector<std::string> kStudentsDefaults = {"id", "username", "realname", "nickname",
                                                    "studentStatus"};
const std::vector<std::string> kJoinRequestAllowed = {"id",      "classId",   "userId",    "status",
                                                      "message", "createdAt", "updatedAt", "user"};
const std::vector<std::string> kJoinRequestDefaults = {"id",     "classId", "userId",
                                                       "status", "message", "createdAt"};

// One row of the table that maps a view name to its endpoint. A new view needs a row here, a
// larger array size and its name in the error text of RunClassAnalytics, which spells the names
// out.
struct AnalyticsView {
  std::string_view name;  // matched exactly, letter case included
  std::string_view path;
};
constexpr std::array<AnalyticsView, 5> kAnalyticsViews = {{
    {"summary", "/v1/analytics/class/summary"},
    {"students", "/v1/analytics/class/students"},
    {"heatmap", "/v1/analytics/class/heatmap"},
    {"trends", "/v1/analytics/class/trends"},
    {"earlyWarning", "/v1/analytics/class/earlyWarning"},
}};

// The id under `key`, failing with "<key> is required" when it reads 0.
base::Result<uint64_t> RequiredId(const Args& args, std::string_view key) {
  // UintArg gives a plain number and no error, so 0 is the one value treated as missing; an id of
  // 0 is therefore never sent by a tool that uses this check.
  uint64_t id = UintArg(args, key);
  if (id == 0) return base::Fail(fmt::format("{} is required", key));
  return id;
}

// Every tool that takes a class checks it first.
base::Result<uint64_t> RequireClassID(const Args& args) { return RequiredId(args, "classId"); }

// An absent code and an empty one end in the same error. The text is returned as a copy, so the
// result does not depend on how long the arguments live.
base::Result<std::string> RequiredInviteCode(const Args& args) {
  const std::string* code = NonEmptyTextArg(args, "inviteCode");
  if (code == nullptr) return base::Fail("inviteCode is required");
  return *code;
}

// Posts `body` and confirms with {"status": word} and the members of `echo`,
// the values that were sent; the reply's data is not read.
base::Result<std::string> PostForStatus(const base::Context& ctx, const QuestionClient& client,
                                        std::string_view path, Object body, std::string_view word,
                                        std::initializer_list<std::string_view> echo) {
  Object status{{"status", Value(word)}};
  // The echoed values are copied before the body is moved into the request below. Every key in
  // `echo` must be a member of `body`, because the result of Find is dereferenced directly.
  for (std::string_view key : echo) status.Set(std::string(key), *body.Find(key));
  // A failed post returns from here as the tool's error, so the confirmation is rendered only
  // after the platform has accepted the request.
  RETURN_IF_ERROR(client.Post(ctx, path, Value(std::move(body))));
  return MarshalToolJSON(Value(std::move(status)));
}

// Takes the same invite code as RunClassApply, but posts to another path and answers with the
// platform's reply instead of a fixed "applied" status.
base::Result<std::string> RunClassJoin(const base::Context& ctx, const QuestionClient& client,
                                       std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(std::string code, RequiredInviteCode(args));
  return PostForReply(ctx, client, "/v1/school/class/join", Object{{"inviteCode", Value(code)}});
}

base::Result<std::string> RunClassList(const base::Context& ctx, const QuestionClient& client,
                                       std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  // Fields and paging are checked before the post, so an unknown field name fails without a
  // request.
  ASSIGN_OR_RETURN(std::vector<std::string> fields, FieldsArg(args, kClassListAllowed));
  ASSIGN_OR_RETURN(tooldesc::Paging page, PageArgs(args));
  Object body{{"pageIndex", Value(page.page_index)}, {"pageSize", Value(page.page_size)}};
  // 0 counts as not given and is left out of the body.
  if (int64_t class_type = ArgsNumber(args, "classType"); class_type != 0) {
    body.Set("classType", Value(class_type));
  }
  ASSIGN_OR_RETURN(std::string data,
                   client.Post(ctx, "/v1/school/class/list", Value(std::move(body))));
  // No RowPage is passed, because the platform has already been sent the paging. Cutting again
  // would lose rows: for page 2 with size 20, a reply of 20 rows would be skipped whole.
  return internal::FilteredList(data, fields, kClassListDefaults);
}

base::Result<std::string> RunClassCreate(const base::Context& ctx, const QuestionClient& client,
                                         std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  Object body;
  // Nothing is required for a new class: a name or class type that is absent is left out, and the
  // platform decides what to do without it.
  if (const std::string* name = NonEmptyTextArg(args, "name")) body.Set("name", *name);
  if (int64_t class_type = ArgsNumber(args, "classType"); class_type != 0) {
    body.Set("classType", Value(class_type));
  }
  return PostForReply(ctx, client, "/v1/school/class/create", std::move(body));
}

base::Result<std::string> RunClassEdit(const base::Context& ctx, const QuestionClient& client,
                                       std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  // Editing and deleting read the class from "id", while the other tools that need a class read
  // "classId" through RequireClassID.
  ASSIGN_OR_RETURN(uint64_t id, RequiredId(args, "id"));
  Object body{{"id", Value(id)}};
  // An empty name is left out like an absent one, so an edit cannot be used to clear the name.
  if (const std::string* name = NonEmptyTextArg(args, "name")) body.Set("name", *name);
  return PostForStatus(ctx, client, "/v1/school/class/edit", std::move(body), "updated", {"id"});
}

base::Result<std::string> RunClassDelete(const base::Context& ctx, const QuestionClient& client,
                                         std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t id, RequiredId(args, "id"));
  return PostForStatus(ctx, client, "/v1/school/class/delete", Object{{"id", Value(id)}}, "deleted",
                       {"id"});
}

base::Result<std::string> RunClassResetInviteCode(const base::Context& ctx,
                                                  const QuestionClient& client,
                                                  std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t class_id, RequireClassID(args));
  // Passes the platform's reply on, since a confirmation built from the request could hold nothing
  // but the class id.
  return PostForReply(ctx, client, "/v1/school/class/resetInviteCode",
                      Object{{"classId", Value(class_id)}});
}

// The platform returns the whole roster; the asked page is cut here, and
// "total" keeps counting the whole roster.
base::Result<std::string> RunClassStudents(const base::Context& ctx, const QuestionClient& client,
                                           std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t class_id, RequireClassID(args));
  ASSIGN_OR_RETURN(std::vector<std::string> fields, FieldsArg(args, kStudentsAllowed));
  ASSIGN_OR_RETURN(tooldesc::Paging page, PageArgs(args));
  // The endpoint takes the class as "id" although the tool's argument is "classId". No paging is
  // sent, which is why it has to be applied to the reply.
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, "/v1/school/class/studentList",
                                                 Value(Object{{"id", Value(class_id)}})));
  // For example, page 2 with size 20 of a 45-student roster keeps rows 20 to 39, counted from 0.
  // Only "list" is replaced, so the other members of the reply are unaffected by the cut.
  return internal::FilteredList(data, fields, kStudentsDefaults,
                                RowPage{page.page_index, page.page_size});
}

// The class and a student, both required; `word` confirms.
base::Result<std::string> PostClassAndUser(const base::Context& ctx, const QuestionClient& client,
                                           std::string_view input, std::string_view path,
                                           std::string_view word) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t class_id, RequireClassID(args));
  ASSIGN_OR_RETURN(uint64_t user_id, RequiredId(args, "userId"));
  // Both ids are sent and echoed, so the confirmation names the student and the class that the
  // request was about.
  return PostForStatus(ctx, client, path,
                       Object{{"classId", Value(class_id)}, {"userId", Value(user_id)}}, word,
                       {"classId", "userId"});
}

base::Result<std::string> RunClassRemoveStudent(const base::Context& ctx,
                                                const QuestionClient& client,
                                                std::string_view input) {
  return PostClassAndUser(ctx, client, input, "/v1/school/class/removeStudent", "removed");
}

base::Result<std::string> RunClassAddStudent(const base::Context& ctx, const QuestionClient& client,
                                             std::string_view input) {
  return PostClassAndUser(ctx, client, input, "/v1/school/class/addStudent", "added");
}

// Confirms with "updated", not with the student's new status.
base::Result<std::string> RunClassUpdateStudentStatus(const base::Context& ctx,
                                                      const QuestionClient& client,
                                                      std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t class_id, RequireClassID(args));
  ASSIGN_OR_RETURN(uint64_t user_id, RequiredId(args, "userId"));
  int64_t status = ArgsNumber(args, "status");
  // A status that reads 0 is refused as missing and not sent. RunClassJoinRequestList differs:
  // there 0 is a valid value and goes out.
  if (status == 0) return base::Fail("status is required");
  Object body{{"classId", Value(class_id)}, {"userId", Value(user_id)}, {"status", Value(status)}};
  return PostForStatus(ctx, client, "/v1/school/class/updateStudentStatus", std::move(body),
                       "updated", {"classId", "userId"});
}

// A non-empty text date under `key` for the trends view, normalised into
// `body`.
base::Status AddTrendsDate(const Args& args, std::string_view key, bool end_of_day, Object& body) {
  const std::string* text = NonEmptyTextArg(args, key);
  // An absent or empty date is no error: the body stays as it is, so either end of the range can
  // be given alone.
  if (text == nullptr) return base::Ok();
  // The key goes into the error, so the model can tell which of the two dates to correct.
  ASSIGN_OR_RETURN(auto normalized, NormalizeDate(*text, end_of_day),
                   fmt::format("invalid {}", key));
  body.Set(std::string(key), std::move(normalized));
  return base::Ok();
}

base::Result<std::string> RunClassAnalytics(const base::Context& ctx, const QuestionClient& client,
                                            std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t class_id, RequireClassID(args));
  const std::string* view = NonEmptyTextArg(args, "view");
  if (view == nullptr) return base::Fail("view is required");
  // Points into the constexpr table, so it stays valid after the loop. The names in the table are
  // distinct, so at most one row matches; "Summary" matches none because of its capital letter and
  // ends in the error below.
  const AnalyticsView* chosen = nullptr;
  for (const AnalyticsView& v : kAnalyticsViews) {
    if (v.name == *view) chosen = &v;
  }
  if (chosen == nullptr) {
    return base::Fail("view must be one of summary, students, heatmap, trends, earlyWarning");
  }
  Object body{{"classId", Value(class_id)}};
  // Only the trends take a date range; the other views ignore both dates.
  if (chosen->name == "trends") {
    RETURN_IF_ERROR(AddTrendsDate(args, "startDate", /*end_of_day=*/false, body));
    // The end date is taken to the end of its day, so the last day of the range counts in full.
    RETURN_IF_ERROR(AddTrendsDate(args, "endDate", /*end_of_day=*/true, body));
  }
  return PostForReply(ctx, client, chosen->path, std::move(body));
}

base::Result<std::string> RunClassStudentAttempts(const base::Context& ctx,
                                                  const QuestionClient& client,
                                                  std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t class_id, RequireClassID(args));
  ASSIGN_OR_RETURN(uint64_t user_id, RequiredId(args, "userId"));
  // The filters, dates and paging come from the builder shared with the attempt list, with its
  // errors passed on unchanged. It returns an object this function owns, and it sets neither
  // "classId" nor "userId", so adding them afterwards overwrites nothing.
  ASSIGN_OR_RETURN(Object body, AttemptListPayload(args));
  body.Set("classId", Value(class_id));
  body.Set("userId", Value(user_id));
  return PostForReply(ctx, client, "/v1/analytics/class/studentAttempts", std::move(body));
}

base::Result<std::string> RunClassBindSyllabus(const base::Context& ctx,
                                               const QuestionClient& client,
                                               std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t class_id, RequireClassID(args));
  ASSIGN_OR_RETURN(uint64_t syllabus_id, RequiredId(args, "syllabusId"));
  // The echo names both ids, so the confirmation shows which syllabus was bound to which class.
  return PostForStatus(ctx, client, "/v1/school/class/bindSyllabus",
                       Object{{"classId", Value(class_id)}, {"syllabusId", Value(syllabus_id)}},
                       "bound", {"classId", "syllabusId"});
}

// Needs only the class: no syllabus id is read, sent or echoed.
base::Result<std::string> RunClassUnbindSyllabus(const base::Context& ctx,
                                                 const QuestionClient& client,
                                                 std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t class_id, RequireClassID(args));
  return PostForStatus(ctx, client, "/v1/school/class/unbindSyllabus",
                       Object{{"classId", Value(class_id)}}, "unbound", {"classId"});
}

base::Result<std::string> RunClassApply(const base::Context& ctx, const QuestionClient& client,
                                        std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(std::string code, RequiredInviteCode(args));
  Object body{{"inviteCode", Value(code)}};
  // The message is optional, and an empty one is treated like an absent one and not sent.
  if (const std::string* message = NonEmptyTextArg(args, "message")) body.Set("message", *message);
  ASSIGN_OR_RETURN(std::string data,
                   client.Post(ctx, "/v1/school/class/apply", Value(std::move(body))));
  // The answer says "applied", whatever status the reply may hold, and adds only the few members
  // that ApplicationResult copies.
  return internal::ApplicationResult(data);
}

// Without a status the platform lists the pending requests (status 0).
base::Result<std::string> RunClassJoinRequestList(const base::Context& ctx,
                                                  const QuestionClient& client,
                                                  std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t class_id, RequireClassID(args));
  ASSIGN_OR_RETURN(std::vector<std::string> fields, FieldsArg(args, kJoinRequestAllowed));
  ASSIGN_OR_RETURN(tooldesc::Paging page, PageArgs(args));
  // The status is always part of the body, even when it reads 0, unlike classType in RunClassList,
  // which is dropped at 0. Here 0 is a meaningful value, the one for pending requests.
  Object body{{"classId", Value(class_id)},
              {"status", Value(ArgsNumber(args, "status"))},
              {"pageIndex", Value(page.page_index)},
              {"pageSize", Value(page.page_size)}};
  ASSIGN_OR_RETURN(std::string data,
                   client.Post(ctx, "/v1/school/class/joinRequest/list", Value(std::move(body))));
  // The paging went out with the request, so the reply is only filtered by field and not cut
  // again.
  return internal::FilteredList(data, fields, kJoinRequestDefaults);
}

// Approve and reject: the answer is made from the reply where it can be read,
// else from the request alone.
base::Result<std::string> DecideJoinRequestViaREST(const base::Context& ctx,
                                                   const QuestionClient& client,
                                                   std::string_view input, std::string_view path,
                                                   std::string_view word) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t request_id, RequiredId(args, "requestId"));
  // The tool's "requestId" argument travels as "id". A refusal by the platform returns here, so
  // the confirmation below is made only for an accepted decision.
  ASSIGN_OR_RETURN(std::string data,
                   client.Post(ctx, path, Value(Object{{"id", Value(request_id)}})));
  // The sent id is the fallback: for a request with id 7, a reply without a usable "id" still
  // yields "requestId" 7, while a reply with "id" 9 yields 9.
  return internal::DecisionResult(data, word, request_id);
}

base::Result<std::string> RunClassJoinRequestApprove(const base::Context& ctx,
                                                     const QuestionClient& client,
                                                     std::string_view input) {
  // The last argument becomes the "status" the model reads, so it has to match the action of the
  // path.
  return DecideJoinRequestViaREST(ctx, client, input, "/v1/school/class/joinRequest/approve",
                                  "approved");
}

base::Result<std::string> RunClassJoinRequestReject(const base::Context& ctx,
                                                    const QuestionClient& client,
                                                    std::string_view input) {
  return DecideJoinRequestViaREST(ctx, client, input, "/v1/school/class/joinRequest/reject",
                                  "rejected");
}

}  // namespace

// Builds the tool map from the catalogue's class entries and one client made from `creds`, which
// is moved and must not be used here afterwards. Each Add pairs a tool name with the function that
// runs it, so a new tool needs its function above and a line here. The builder is local and the
// finished map is handed to the caller.
ToolMap NewClassTools(CredentialsFunc creds) {
  RestToolBuilder builder(tooldesc::ClassTools(), NewQuestionClient(std::move(creds)));
  ToolMap tools;
  builder.Add(tools, "class_join", RunClassJoin);
  builder.Add(tools, "class_list", RunClassList);
  builder.Add(tools, "class_create", RunClassCreate);
  builder.Add(tools, "class_edit", RunClassEdit);
  builder.Add(tools, "class_delete", RunClassDelete);
  builder.Add(tools, "class_reset_invite_code", RunClassResetInviteCode);
  builder.Add(tools, "class_students", RunClassStudents);
  builder.Add(tools, "class_remove_student", RunClassRemoveStudent);
  builder.Add(tools, "class_update_student_status", RunClassUpdateStudentStatus);
  builder.Add(tools, "class_analytics", RunClassAnalytics);
  builder.Add(tools, "class_student_attempts", RunClassStudentAttempts);
  builder.Add(tools, "class_bind_syllabus", RunClassBindSyllabus);
  builder.Add(tools, "class_unbind_syllabus", RunClassUnbindSyllabus);
  builder.Add(tools, "class_add_student", RunClassAddStudent);
  builder.Add(tools, "class_apply", RunClassApply);
  builder.Add(tools, "class_join_request_list", RunClassJoinRequestList);
  builder.Add(tools, "class_join_request_approve", RunClassJoinRequestApprove);
  builder.Add(tools, "class_join_request_reject", RunClassJoinRequestReject);
  return tools;
}

}  // namespace desktop::tools
