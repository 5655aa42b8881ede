/*
 * Carries out the goal, diagnostic, plan, forecast, task, reminder and attempt tools, each as a
 * decode, its own checks and one POST. Most hand the reply on through PostForReply. The goal_list
 * and goal_active tools post for themselves instead, since they parse the reply and cut its rows
 * to the chosen fields. The run functions borrow the client and keep nothing between calls;
 * NewLearningTools shares one client among them, while ConfirmTaskComplete works outside the tool
 * map with a client of its own.
 */
#include "clients/agent/desktop/internal/tools/platform/learning_tools.h"

#include <fmt/core.h>

#include <string_view>
#include <utility>

#include "base/context/context.h"
#include "base/json/value.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "clients/agent/desktop/internal/tools/platform/attempt_list_payload.h"
#include "clients/agent/desktop/internal/tools/platform/normalize_date.h"
#include "clients/agent/desktop/internal/tools/platform/pass_through_run.h"
#include "clients/agent/desktop/internal/tools/platform/scalar_args.h"
#include "clients/agent/desktop/internal/tools/platform/tool_args.h"
#include "clients/agent/desktop/internal/tools/platform/tool_json.h"
#include "pkg/tooldesc/catalogue.h"
#include "pkg/tooldesc/checks.h"

namespace desktop::tools {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

// The goal fields a request may name, read from the same advertised list the
// catalogue shows the model, so the two cannot drift apart.
constexpr std::string_view kGoalFieldsDesc =
    "Available fields: id, userId, syllabusId, examDate, targetScore, targetGrade, weeklyHours, "
    "mode, status, diagnosticDone, startDate, completedAt, createdAt, updatedAt, user, syllabus";

// The names are parsed back out of the description, so its wording is also data: the "allowed"
// list in an unknown-field error follows the order written there.
std::vector<std::string> GoalFields() { return tooldesc::FieldListFromDesc(kGoalFieldsDesc); }

// For replies that arrived but cannot be used. Failures of the POST itself are returned before
// this and keep their own message.
base::Error Unexpected(base::Error cause) {
  return base::Error::Wrap("unexpected response", std::move(cause));
}

// For data that is valid JSON of the wrong shape. Callers pass it through Unexpected, so the user
// reads "unexpected response: cannot read the reply's data as a list".
base::Error ReplyDataShapeError(std::string_view what) {
  return base::Error(fmt::format("cannot read the reply's data as {}", what),
                     base::ErrorKind::kParse);
}

// Missing, zero, negative and text ids all read as 0 and leave the key out, so the platform sees
// no id instead of an id of 0.
void SetIdIfAbove0(Object& body, const Args& args, const char* key) {
  if (uint64_t id = UintArg(args, key); id > 0) body.Set(key, Value(id));
}

// Only the empty string counts as not given; blanks are sent, unlike in RunStudyNudge.
void SetTextIfGiven(Object& body, const Args& args, const char* key) {
  if (std::string text = StringArg(args, key); !text.empty()) body.Set(key, Value(std::move(text)));
}

base::Result<std::string> RunGoalList(const base::Context& ctx, const QuestionClient& client,
                                      std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  // Fields are checked ahead of paging, so a call with the unknown field "stem" and pageIndex -1
  // is told about the field.
  ASSIGN_OR_RETURN(std::vector<std::string> fields, FieldsArg(args, GoalFields()));
  Object body;
  // Sent as written: the platform knows which statuses exist.
  SetTextIfGiven(body, args, "status");
  ASSIGN_OR_RETURN(tooldesc::Paging page, PageArgs(args));
  body.Set("pageIndex", Value(page.page_index));
  body.Set("pageSize", Value(page.page_size));
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, "/v1/goal/list", Value(std::move(body))));
  base::Result<Value> reply = DecodeJSON(data);
  if (!reply) return base::Fail(Unexpected(std::move(reply).error()));
  // No goals at all may come as null: answered as an empty page, like the
  // other list tools, so there is always an object to hold the list.
  if (reply->is_null()) *reply = Value(Object{});
  // Null has become an object by now, so this refuses what is left: a bare list, text, a number or
  // a flag.
  if (!reply->is_object()) return base::Fail(Unexpected(ReplyDataShapeError("an object")));
  Object& page_reply = reply->AsObject();
  // Starts as an empty list and stays so when "list" is missing or is not an array; the result
  // then still has a "list", beside other members such as "total".
  Value list(Array{});
  if (const Value* rows = page_reply.Find("list"); rows != nullptr && rows->is_array()) {
    // Copied out because `rows` points into page_reply, whose "list" entry is replaced below.
    list = *rows;
  }
  // Empty `fields` means the defaults. The row {"id": 1, "userId": 7, "mode": "sync"} is then cut
  // to id and mode; fields a row lacks are not filled in.
  page_reply.Set("list", FieldFilter(list, fields, GoalDefaultFields()));
  return MarshalToolJSON(*reply);
}

base::Result<std::string> RunGoalActive(const base::Context& ctx, const QuestionClient& client,
                                        std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(std::vector<std::string> fields, FieldsArg(args, GoalFields()));
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, "/v1/goal/active", Value(Object{})));
  // Null has to be caught before decoding: it is not an array, so the shape check below would turn
  // "no active goal" into an error. Trimming allows for blanks around it.
  if (base::text::TrimSpace(data) == "null") return std::string("[]");
  base::Result<Value> goals = DecodeJSON(data);
  // The shape failure is put into the same result as a decode failure, so the next line wraps both
  // alike.
  if (goals.has_value() && !goals->is_array()) goals = base::Fail(ReplyDataShapeError("a list"));
  if (!goals) return base::Fail(Unexpected(std::move(goals).error()));
  return MarshalToolJSON(FieldFilter(*goals, fields, GoalDefaultFields()));
}

// The checks run in a fixed order (syllabus, date, hours, mode) and the first failure is the
// answer: with the date "15/09/2026" and 0.5 hours, only the date is reported.
base::Result<std::string> RunGoalCreate(const base::Context& ctx, const QuestionClient& client,
                                        std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  const uint64_t syllabus_id = UintArg(args, "syllabusId");
  if (syllabus_id == 0) return base::Fail("syllabusId is required");
  const std::string exam_text = StringArg(args, "examDate");
  if (exam_text.empty()) return base::Fail("examDate is required");
  // `false` makes a bare date the start of its day, 2026-09-15T00:00:00Z. A full datetime keeps
  // its own offset.
  ASSIGN_OR_RETURN(std::string exam_date, NormalizeDate(exam_text, false), "invalid examDate");
  const int64_t weekly_hours = IntArg(args, "weeklyHours");
  // The hours are cut to a whole number first, so 2.9 passes as 2 while 0.5 becomes 0 and is
  // refused. Hours given as text also read as 0.
  if (weekly_hours <= 0) return base::Fail("weeklyHours must be greater than 0");
  std::string mode = StringArg(args, "mode");
  if (mode.empty()) return base::Fail("mode is required");

  Object body{{"syllabusId", Value(syllabus_id)},
              {"examDate", Value(std::move(exam_date))},
              {"weeklyHours", Value(weekly_hours)},
              {"mode", Value(std::move(mode))}};
  // A target of 0 (or below) is still the student's stated target.
  if (std::optional<int64_t> score = NumberToInt(args.Find("targetScore"))) {
    body.Set("targetScore", Value(*score));
  }
  SetTextIfGiven(body, args, "targetGrade");
  return PostForReply(ctx, client, "/v1/goal/create", std::move(body));
}

// The tools that send the goal alone.
RestRunFunc GoalOnly(std::string path) {
  // The closure owns its path because it lives on in the tool map after this function has
  // returned. The path is only read, so one closure serves repeated calls.
  return [path = std::move(path)](const base::Context& ctx, const QuestionClient& client,
                                  std::string_view input) -> base::Result<std::string> {
    ASSIGN_OR_RETURN(Args args, DecodeInput(input));
    // Fails with "goalId is required" when the goal is missing, negative or text, and also for
    // 0.5, which is cut to 0.
    ASSIGN_OR_RETURN(uint64_t goal_id, RequireGoalID(args));
    return PostForReply(ctx, client, path, Object{{"goalId", Value(goal_id)}});
  };
}

base::Result<std::string> RunTaskGeneratePlan(const base::Context& ctx,
                                              const QuestionClient& client,
                                              std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t goal_id, RequireGoalID(args));
  Object body{{"goalId", Value(goal_id)}};
  // Only a JSON true counts. A false is left out instead of being sent as false.
  if (TrueFlagArg(args, "force")) body.Set("force", Value(true));
  SetTextIfGiven(body, args, "reason");
  SetTextIfGiven(body, args, "reasonText");
  return PostForReply(ctx, client, "/v1/task/generate-plan", std::move(body));
}

base::Result<std::string> RunForecastGet(const base::Context& ctx, const QuestionClient& client,
                                         std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t goal_id, RequireGoalID(args));
  Object body{{"goalId", Value(goal_id)}};
  if (TrueFlagArg(args, "includeChapters")) body.Set("includeChapters", Value(true));
  return PostForReply(ctx, client, "/v1/forecast/get", std::move(body));
}

// The probe records a reminder on the platform when one is due. Texts that
// are only blanks count as not given; the others go out untrimmed.
base::Result<std::string> RunStudyNudge(const base::Context& ctx, const QuestionClient& client,
                                        std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  Object body;
  // The goal is optional here, so there is no RequireGoalID, and an empty input posts {}.
  SetIdIfAbove0(body, args, "goalId");
  for (const char* key : {"clientNow", "surface", "activity"}) {
    std::string text = StringArg(args, key);
    if (!base::text::TrimSpace(text).empty()) body.Set(key, Value(std::move(text)));
  }
  return PostForReply(ctx, client, "/v1/nudge/probe", std::move(body));
}

base::Result<std::string> RunTaskComplete(const base::Context& ctx, const QuestionClient& client,
                                          std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  const uint64_t id = UintArg(args, "id");
  if (id == 0) return base::Fail("id is required");
  Object body{{"id", Value(id)}};
  // The text "true" and the number 1 do not count as a confirmation; the key is then left out and
  // the task id goes without it.
  if (TrueFlagArg(args, "confirm")) body.Set("confirm", Value(true));
  SetIdIfAbove0(body, args, "learningRecordId");
  // Negative minutes are dropped here, whereas a learning record sends them. A value of 12.7 goes
  // out as 12.
  if (int64_t minutes = IntArg(args, "durationMinutes"); minutes > 0) {
    body.Set("durationMinutes", Value(minutes));
  }
  return PostForReply(ctx, client, "/v1/task/complete", std::move(body));
}

base::Result<std::string> RunAttemptList(const base::Context& ctx, const QuestionClient& client,
                                         std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  // The date and paging checks sit in AttemptListPayload; its error ends the call before the POST.
  ASSIGN_OR_RETURN(Object body, AttemptListPayload(args));
  return PostForReply(ctx, client, "/v1/attempt/list", std::move(body));
}

base::Result<std::string> RunAttemptStats(const base::Context& ctx, const QuestionClient& client,
                                          std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t goal_id, RequireGoalID(args));
  Object body{{"goalId", Value(goal_id)}};
  // The goal is required but the chapter is not: chapter 0 leaves a body with the goal alone.
  SetIdIfAbove0(body, args, "chapterId");
  return PostForReply(ctx, client, "/v1/attempt/stats", std::move(body));
}

}  // namespace

// Built on first use and kept for the life of the program, so the returned reference stays valid.
// Of the fields that can be asked for, userId, createdAt, updatedAt, user and syllabus are left
// out and must be requested by name.
const std::vector<std::string>& GoalDefaultFields() {
  static const std::vector<std::string> kDefaults = {
      "id",   "syllabusId", "examDate",       "targetScore", "targetGrade", "weeklyHours",
      "mode", "status",     "diagnosticDone", "startDate",   "completedAt"};
  return kDefaults;
}

ToolMap NewLearningTools(CredentialsFunc creds) {
  // `creds` is moved into the one client here, and the tools added below share it.
  RestToolBuilder builder(tooldesc::LearningTools(), NewQuestionClient(std::move(creds)));
  ToolMap tools;
  builder.Add(tools, "goal_list", RunGoalList);
  builder.Add(tools, "goal_active", RunGoalActive);
  builder.Add(tools, "goal_create", RunGoalCreate);
  builder.Add(tools, "diagnostic_start", GoalOnly("/v1/goal/diagnostic/start"));
  builder.Add(tools, "goal_diagnostic_complete", GoalOnly("/v1/goal/diagnostic/complete"));
  builder.Add(tools, "task_generate_plan", RunTaskGeneratePlan);
  builder.Add(tools, "plan_get", GoalOnly("/v1/plan/get"));
  builder.Add(tools, "forecast_get", RunForecastGet);
  builder.Add(tools, "task_stream", GoalOnly("/v1/task/stream"));
  builder.Add(tools, "study_nudge", RunStudyNudge);
  builder.Add(tools, "task_complete", RunTaskComplete);
  builder.Add(tools, "attempt_list", RunAttemptList);
  builder.Add(tools, "attempt_stats", RunAttemptStats);
  return tools;
}

base::Result<std::string> ConfirmTaskComplete(CredentialsFunc creds, uint64_t task_id) {
  // Tested before a client is made, so task 0 costs nothing. The message says taskId, where the
  // task_complete tool says id.
  if (task_id == 0) return base::Fail("taskId is required");
  std::shared_ptr<QuestionClient> client = NewQuestionClient(std::move(creds));
  return PostForReply(base::Context::Background(), *client, "/v1/task/complete",
                      Object{{"id", Value(task_id)}, {"confirm", Value(true)}});
}

}  // namespace desktop::tools
