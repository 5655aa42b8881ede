/*
 * Carries out the class assignment tools by building a small JSON body for each call and posting
 * it to a /v1/classAssignment endpoint. Bodies are put together key by key from the decoded Args,
 * so an argument that is not picked out here never reaches the platform. Close and delete share a
 * helper that words its own confirmation, while the others answer through PostForReply.
 * NewAssignmentTools registers the functions under their tool names, and they keep no state
 * between calls.
 */
#include "clients/agent/desktop/internal/tools/platform/assignment_tools.h"

#include <utility>

#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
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

// Posts {"assignmentId": id} and answers with the reply's data.
base::Result<std::string> PostAssignmentId(const base::Context& ctx, const QuestionClient& client,
                                           std::string_view path, std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  // Start and the submission list share this body and differ only in path. Whatever UintArg yields
  // is sent; this function makes no check of the id.
  return PostForReply(ctx, client, path,
                      Object{{"assignmentId", Value(UintArg(args, "assignmentId"))}});
}

base::Result<std::string> RunAssignmentCreate(const base::Context& ctx,
                                              const QuestionClient& client,
                                              std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  Object body;
  // 0 goes out as given (the platform refuses it); a negative id is left out.
  for (std::string_view key : {"classId", "paperId"}) {
    // The condition asks whether a number came out, not whether it is non-zero, which is how 0
    // gets through. RunAssignmentList differs: there a classId of 0 drops the key.
    if (auto id = NumberToUint(args.Find(key))) body.Set(std::string(key), Value(*id));
  }
  // An empty title is left out, so the platform names the assignment after
  // its paper.
  for (std::string_view key : {"paperType", "title"}) {
    // A null pointer stands for no usable text, so an empty paperType is left out under the same
    // rule as the title.
    if (const std::string* text = NonEmptyTextArg(args, key)) body.Set(std::string(key), *text);
  }
  // A bare date means the end of that day.
  if (const std::string* deadline = NonEmptyTextArg(args, "deadline")) {
    // A deadline that cannot be normalized ends the call here, before anything is posted, so no
    // assignment is created without the deadline the caller asked for.
    ASSIGN_OR_RETURN(auto normalized, NormalizeDate(*deadline, /*end_of_day=*/true),
                     "invalid deadline");
    body.Set("deadline", std::move(normalized));
  }
  return PostForReply(ctx, client, "/v1/classAssignment/create", std::move(body));
}

base::Result<std::string> RunAssignmentList(const base::Context& ctx, const QuestionClient& client,
                                            std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  // Fills in the default paging and fails on a page size outside 1 to 100, so a value of 101 never
  // causes a request.
  ASSIGN_OR_RETURN(tooldesc::Paging page, PageArgs(args));
  Object body;
  // Without a class the platform lists every assignment the caller can see.
  if (uint64_t class_id = UintArg(args, "classId"); class_id > 0) {
    body.Set("classId", Value(class_id));
  }
  // Both paging keys are sent on every call, even when the caller gave neither.
  body.Set("pageIndex", Value(page.page_index));
  body.Set("pageSize", Value(page.page_size));
  return PostForReply(ctx, client, "/v1/classAssignment/list", std::move(body));
}

base::Result<std::string> RunAssignmentStart(const base::Context& ctx, const QuestionClient& client,
                                             std::string_view input) {
  return PostAssignmentId(ctx, client, "/v1/classAssignment/start", input);
}

base::Result<std::string> RunAssignmentSubmit(const base::Context& ctx,
                                              const QuestionClient& client,
                                              std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  Object body{{"assignmentId", Value(UintArg(args, "assignmentId"))}};
  // The submissions block goes out exactly as the model wrote it (numbers
  // keep their text); the platform grades it and keeps the snapshot.
  if (const Value* submissions = args.Find("submissions");
      submissions != nullptr && !submissions->is_null()) {
    // An absent or null block leaves the key out instead of sending null. The pointer is to const,
    // so the block is copied into the body and args stays as it was.
    body.Set("submissions", *submissions);
  }
  return PostForReply(ctx, client, "/v1/classAssignment/submit", std::move(body));
}

// Close and delete answer with a confirmation built from the request; the
// reply's data is not read.
base::Result<std::string> RunAssignmentFlagOp(const base::Context& ctx,
                                              const QuestionClient& client, std::string_view input,
                                              std::string_view path, std::string_view word) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  uint64_t id = UintArg(args, "assignmentId");
  // A refusal by the platform returns from here, so the confirmation below is built only after the
  // post has succeeded.
  RETURN_IF_ERROR(client.Post(ctx, path, Value(Object{{"assignmentId", Value(id)}})));
  // The id echoed is the converted number that was posted, not the argument's own text. Closing
  // assignment 7 answers with status "closed" and assignmentId 7.
  return StatusObject({{"status", Value(word)}, {"assignmentId", Value(id)}});
}

base::Result<std::string> RunAssignmentClose(const base::Context& ctx, const QuestionClient& client,
                                             std::string_view input) {
  // The path and the status word have the same type, so swapping them would still compile and
  // would post to "closed" as the path.
  return RunAssignmentFlagOp(ctx, client, input, "/v1/classAssignment/close", "closed");
}

base::Result<std::string> RunAssignmentDelete(const base::Context& ctx,
                                              const QuestionClient& client,
                                              std::string_view input) {
  return RunAssignmentFlagOp(ctx, client, input, "/v1/classAssignment/delete", "deleted");
}

base::Result<std::string> RunAssignmentSubmissions(const base::Context& ctx,
                                                   const QuestionClient& client,
                                                   std::string_view input) {
  // The body is the assignment id alone; unlike the assignment list, no paging keys are sent.
  return PostAssignmentId(ctx, client, "/v1/classAssignment/submissionList", input);
}

base::Result<std::string> RunAssignmentSubmissionDetail(const base::Context& ctx,
                                                        const QuestionClient& client,
                                                        std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  // Both ids are sent whatever UintArg yields for them, since the reply concerns one user's
  // submission to one assignment.
  Object body{{"assignmentId", Value(UintArg(args, "assignmentId"))},
              {"userId", Value(UintArg(args, "userId"))}};
  return PostForReply(ctx, client, "/v1/classAssignment/submissionDetail", std::move(body));
}

}  // namespace

ToolMap NewAssignmentTools(CredentialsFunc creds) {
  // The tools added below come from this one builder and its client. creds is moved into the
  // client and must not be used again in this function.
  RestToolBuilder builder(tooldesc::AssignmentTools(), NewQuestionClient(std::move(creds)));
  ToolMap tools;
  builder.Add(tools, "assignment_create", RunAssignmentCreate);
  builder.Add(tools, "assignment_list", RunAssignmentList);
  builder.Add(tools, "assignment_start", RunAssignmentStart);
  builder.Add(tools, "assignment_submit", RunAssignmentSubmit);
  builder.Add(tools, "assignment_close", RunAssignmentClose);
  builder.Add(tools, "assignment_delete", RunAssignmentDelete);
  builder.Add(tools, "assignment_submissions", RunAssignmentSubmissions);
  builder.Add(tools, "assignment_submission_detail", RunAssignmentSubmissionDetail);
  return tools;
}

}  // namespace desktop::tools
