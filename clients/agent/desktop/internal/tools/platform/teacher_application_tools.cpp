/*
 * Implements six tools around teacher applications, two for the applicant and four for the
 * administrator. Each runner decodes its input, checks what it needs, posts one request through
 * the shared client and returns either the platform's data or a fixed sentence. Checks come before
 * the post, so a bad argument sends nothing. The runners keep no state; the builder at the end
 * ties each to its catalogue entry and the client.
 */
#include "clients/agent/desktop/internal/tools/platform/teacher_application_tools.h"

#include <fmt/core.h>

#include <string>
#include <utility>

#include "base/json/value.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/platformapi/envelope.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "clients/agent/desktop/internal/tools/platform/pass_through_run.h"
#include "clients/agent/desktop/internal/tools/platform/scalar_args.h"
#include "clients/agent/desktop/internal/tools/platform/tool_args.h"
#include "clients/agent/desktop/internal/tools/platform/tool_json.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using base::json::Object;
using base::json::Value;

// An absent member or one that is not a text reads as empty, so callers need a single emptiness
// test to cover missing, blank and wrongly typed values.
std::string TrimmedText(const Args& args, std::string_view key) {
  return std::string(base::text::TrimSpace(StringArg(args, key)));
}

// The context is left unnamed because the run's cancellation must not reach the submission.
base::Result<std::string> RunTeacherApply(const base::Context&, const QuestionClient& client,
                                          std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  std::string motivation = TrimmedText(args, "motivation");
  std::string experience = TrimmedText(args, "experience");
  // Tested after trimming, so a text of spaces counts as missing. When both are missing,
  // motivation is the one reported.
  if (motivation.empty()) return base::Fail("motivation is required");
  if (experience.empty()) return base::Fail("experience is required");
  // A submission, once started, is not abandoned with the run: only the
  // client's time-out bounds it.
  RETURN_IF_ERROR(client.Post(
      base::Context::Background(), "/v1/user/teacher/apply",
      Value(Object{{"motivation", std::move(motivation)}, {"experience", std::move(experience)}})));
  return std::string(
      "Teacher application submitted successfully (教师申请已提交). Use "
      "teacher_application_status to check progress.");
}

// "No application yet" is an answer, not a failure: a refusal below HTTP 400
// is read as the platform having none for this user (its not-found code is
// not fixed). Transport, credential and HTTP failures still fail.
base::Result<std::string> RunTeacherApplicationStatus(const base::Context& ctx,
                                                      const QuestionClient& client,
                                                      std::string_view input) {
  RETURN_IF_ERROR(DecodeInput(input));  // the call takes no arguments
  // The whole envelope is asked for, since a plain post would turn a refusal into an error and
  // here a refusal can be a valid answer.
  ASSIGN_OR_RETURN(QuestionClient::Reply reply,
                   client.PostEnvelope(ctx, "/v1/user/teacher/application", Value(Object{})));
  // This must come before the test of the code: a 403 reply whose code is 0 would otherwise be
  // printed as if it were an application.
  if (reply.http_status >= 400) {
    return base::Fail(platformapi::HttpMessage(reply.envelope, reply.http_status));
  }
  if (reply.envelope.code != 0) {
    return "No teacher application found: " + reply.envelope.message;
  }
  // Prints the data as indented JSON with sorted keys; numbers keep their written form (1.50) and
  // characters such as < are not escaped.
  return PrettyUnescaped(reply.envelope.data);
}

base::Result<std::string> RunTeacherApplicationQuery(const base::Context& ctx,
                                                     const QuestionClient& client,
                                                     std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(tooldesc::Paging page, PageArgs(args));
  Object body{{"pageIndex", page.page_index}, {"pageSize", page.page_size}};
  // Only positive numbers become filters, so 0, a negative number or a number written as text
  // means no filter. A fraction is cut: a status of 2.7 is sent as 2.
  for (std::string_view key : {"status", "userId"}) {
    if (int64_t n = IntArg(args, key); n > 0) body.Set(std::string(key), n);
  }
  // Dates go as written; the platform reads them.
  for (std::string_view key : {"startDate", "endDate"}) {
    // Only an empty text is left out. Nothing is trimmed, so " 2026-01-01" goes out with its
    // leading space.
    if (std::string text = StringArg(args, key); !text.empty()) {
      body.Set(std::string(key), std::move(text));
    }
  }
  return PostForReply(ctx, client, "/v1/admin/teacher-applications/list", std::move(body));
}

base::Result<std::string> RunTeacherApplicationDetail(const base::Context& ctx,
                                                      const QuestionClient& client,
                                                      std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  // Refuses a missing id as well as 0 and an empty text, so the number read next is never taken
  // from an absent member. A fraction is cut, 9.8 becoming 9.
  RETURN_IF_ERROR(RequireArg(args, "id"));
  return PostForReply(ctx, client, "/v1/admin/teacher-applications/detail",
                      Object{{"id", ArgsNumber(args, "id")}});
}

base::Result<std::string> RunTeacherApplicationApprove(const base::Context& ctx,
                                                       const QuestionClient& client,
                                                       std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  RETURN_IF_ERROR(RequireArg(args, "id"));
  // Read once so that the request and the confirmation name the same application, even when the
  // input held a fraction.
  int64_t id = ArgsNumber(args, "id");
  // The platform's approval always takes notes, empty ones included.
  RETURN_IF_ERROR(
      client.Post(ctx, "/v1/admin/teacher-applications/approve",
                  Value(Object{{"id", id}, {"adminNotes", StringArg(args, "adminNotes")}})));
  // Reached only when the post succeeded; a refusal has already returned as an error.
  return fmt::format("Teacher application {} approved; teacher role granted (已通过).", id);
}

base::Result<std::string> RunTeacherApplicationReject(const base::Context& ctx,
                                                      const QuestionClient& client,
                                                      std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  // The id is checked before the notes, so input lacking both reports the id.
  RETURN_IF_ERROR(RequireArg(args, "id"));
  // A rejection always tells the applicant why.
  std::string notes = TrimmedText(args, "adminNotes");
  // Blank notes are refused here, unlike in the approval, which sends them empty.
  if (notes.empty()) return base::Fail("adminNotes (rejection reason) is required");
  int64_t id = ArgsNumber(args, "id");
  RETURN_IF_ERROR(client.Post(ctx, "/v1/admin/teacher-applications/reject",
                              Value(Object{{"id", id}, {"adminNotes", std::move(notes)}})));
  return fmt::format("Teacher application {} rejected (已拒绝).", id);
}

}  // namespace

// The catalogue supplies each tool's description and input schema, and the name given to Add
// selects the entry. A name therefore has to match the catalogue exactly, and a new tool needs
// both an entry there and a line here.
ToolMap NewTeacherApplicationTools(CredentialsFunc creds, QuestionClientOptions options) {
  RestToolBuilder builder(tooldesc::TeacherApplicationTools(),
                          NewQuestionClient(std::move(creds), options));
  ToolMap tools;
  builder.Add(tools, "teacher_apply", RunTeacherApply);
  builder.Add(tools, "teacher_application_status", RunTeacherApplicationStatus);
  builder.Add(tools, "teacher_application_query", RunTeacherApplicationQuery);
  builder.Add(tools, "teacher_application_detail", RunTeacherApplicationDetail);
  builder.Add(tools, "teacher_application_approve", RunTeacherApplicationApprove);
  builder.Add(tools, "teacher_application_reject", RunTeacherApplicationReject);
  return tools;
}

}  // namespace desktop::tools
