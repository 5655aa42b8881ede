/*
 * Turns a tool call's JSON text into one POST to the platform that creates, reads or lists
 * learning records. Each run function decodes the input, builds a body and hands it to
 * PostForReply, so a failed decode, date or paging check returns before anything is sent. The
 * create and list bodies come from the two payload functions the header exports.
 * NewLearningRecordTools ties the run functions to their tool names over one shared client, and
 * nothing is kept here between calls.
 */
#include "clients/agent/desktop/internal/tools/platform/learning_record_tools.h"

#include <fmt/core.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/context/context.h"
#include "clients/agent/desktop/internal/tools/platform/normalize_date.h"
#include "clients/agent/desktop/internal/tools/platform/pass_through_run.h"
#include "clients/agent/desktop/internal/tools/platform/scalar_args.h"
#include "clients/agent/desktop/internal/tools/platform/tool_args.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using base::json::Object;
using base::json::Value;

// UintArg gives 0 for an id that is missing, negative or text, so the one test drops them all. A
// fraction is cut: taskId 8.2 goes out as 8. Reading unsigned keeps ids above the signed 64-bit
// limit, such as 12345678901234567890.
void SetIds(Object& body, const Args& args, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (uint64_t id = UintArg(args, key); id > 0) body.Set(key, Value(id));
  }
}

// A value that is not text reads as empty, so `"difficulties": 5` is left out just as
// `"recordType": ""` is. Nothing is trimmed: a single blank is sent.
void SetTexts(Object& body, const Args& args, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (std::string text = StringArg(args, key); !text.empty())
      body.Set(key, Value(std::move(text)));
  }
}

// Each date in the given order, so the first bad one names itself.
base::Status SetDates(Object& body, const Args& args,
                      std::initializer_list<std::pair<const char*, bool>> keys) {
  for (const auto& [key, end_of_day] : keys) {
    std::string text = StringArg(args, key);
    if (text.empty()) continue;
    // On failure the dates set so far stay in `body`; both callers return the error and drop the
    // body with it.
    ASSIGN_OR_RETURN(std::string date, NormalizeDate(text, end_of_day),
                     fmt::format("invalid {}", key));
    body.Set(key, Value(std::move(date)));
  }
  return base::Ok();
}

base::Result<std::string> RunLearningRecordCreate(const base::Context& ctx,
                                                  const QuestionClient& client,
                                                  std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(Object body, LearningRecordCreatePayload(args));
  return PostForReply(ctx, client, "/v1/learningRecord/create", std::move(body));
}

base::Result<std::string> RunLearningRecordGet(const base::Context& ctx,
                                               const QuestionClient& client,
                                               std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  // A missing id goes out as 0: the guard requires one, and the platform
  // refuses 0 with its own message.
  return PostForReply(ctx, client, "/v1/learningRecord/get",
                      Object{{"id", Value(UintArg(args, "id"))}});
}

base::Result<std::string> RunLearningRecordList(const base::Context& ctx,
                                                const QuestionClient& client,
                                                std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(Object body, LearningRecordListPayload(args));
  return PostForReply(ctx, client, "/v1/learningRecord/list", std::move(body));
}

}  // namespace

base::Result<Object> LearningRecordCreatePayload(const Args& args) {
  Object body;
  // Enumerated texts are the platform's to check.
  SetTexts(body, args,
           {"recordType", "activityType", "title", "summary", "difficulties", "nextSteps",
            "snapshotType"});
  // The archive travels as written, every digit of its numbers kept.
  if (const Value* snapshot = args.Find("snapshot"); snapshot != nullptr && !snapshot->is_null()) {
    body.Set("snapshot", *snapshot);
  }
  SetIds(body, args, {"goalId", "syllabusId", "chapterId", "taskId", "drillId"});
  for (const char* key :
       {"durationMinutes", "questionsAttempted", "questionsCorrect", "selfRating"}) {
    // Fractions are cut toward zero before the test, so -5.7 minutes goes out as -5 and 0.4 is
    // left out. An answer of 0 cannot be told from a missing one in the body.
    if (int64_t n = IntArg(args, key); n != 0) body.Set(key, Value(n));
  }
  // An end time is an instant, not the bound of a range: a date alone is its
  // midnight too.
  RETURN_IF_ERROR(SetDates(body, args, {{"startedAt", false}, {"endedAt", false}}));
  return body;
}

base::Result<Object> LearningRecordListPayload(const Args& args) {
  Object body;
  SetIds(body, args, {"userId", "classId", "goalId", "chapterId"});
  SetTexts(body, args, {"recordType", "activityType"});
  // The `true` takes a bare dateTo to the last second of its day: 2026-11-25 becomes
  // 2026-11-25T23:59:59Z, so that day's records fall within the range.
  RETURN_IF_ERROR(SetDates(body, args, {{"dateFrom", false}, {"dateTo", true}}));
  // Absent paging becomes page 1 of 20. A bad date is reported ahead of bad paging because the
  // dates are read first.
  ASSIGN_OR_RETURN(tooldesc::Paging page, PageArgs(args));
  body.Set("pageIndex", Value(page.page_index));
  body.Set("pageSize", Value(page.page_size));
  return body;
}

ToolMap NewLearningRecordTools(CredentialsFunc creds) {
  RestToolBuilder builder(tooldesc::LearningRecordTools(), NewQuestionClient(std::move(creds)));
  ToolMap tools;
  builder.Add(tools, "learning_record_create", RunLearningRecordCreate);
  builder.Add(tools, "learning_record_get", RunLearningRecordGet);
  builder.Add(tools, "learning_record_list", RunLearningRecordList);
  return tools;
}

}  // namespace desktop::tools
