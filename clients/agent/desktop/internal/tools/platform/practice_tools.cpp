#include "clients/agent/desktop/internal/tools/platform/practice_tools.h"

#include <fmt/core.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "base/context/context.h"
#include "base/json/typed_read.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "clients/agent/desktop/internal/tools/platform/scalar_args.h"
#include "clients/agent/desktop/internal/tools/platform/tool_args.h"
#include "clients/agent/desktop/internal/tools/platform/tool_json.h"
#include "pkg/tooldesc/catalogue.h"

namespace desktop::tools {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

base::Error ReplyShapeError(std::string_view what) {
  return base::Error(fmt::format("cannot read the reply's {}", what), base::ErrorKind::kParse);
}

// The selection's {list: [ids], total}: null data or a null list is an empty
// paper; ids are kept in order as sent, a 0 included.
base::Result<std::vector<uint64_t>> DecodeSelection(std::string_view data) {
  ASSIGN_OR_RETURN(Value root, DecodeJSON(data));
  std::vector<uint64_t> ids;
  if (root.is_null()) return ids;
  if (!root.is_object()) return base::Fail(ReplyShapeError("data as an object"));
  int64_t total = 0;
  if (!base::json::ReadInt(root, "total", &total)) {
    return base::Fail(ReplyShapeError("total as an integer"));
  }
  const Array* list = nullptr;
  if (!base::json::ReadArray(root, "list", &list))
    return base::Fail(ReplyShapeError("list as a list"));
  if (list == nullptr) return ids;
  for (const Value& item : *list) {
    if (item.is_null()) {
      ids.push_back(0);
      continue;
    }
    std::optional<uint64_t> id = item.GetUint64();
    if (!id) return base::Fail(ReplyShapeError("list as unsigned integers"));
    ids.push_back(*id);
  }
  return ids;
}

// One request per question, in order, each on the call's context: a
// cancelled call sends nothing further, and the first failure ends the start
// without a partial card.
base::Result<std::string> FetchPracticeCard(const base::Context& ctx, const QuestionClient& client,
                                            const std::vector<uint64_t>& ids) {
  Array records;
  records.reserve(ids.size());
  for (uint64_t id : ids) {
    ASSIGN_OR_RETURN(std::string data,
                     client.Post(ctx, "/v1/question/byId", Value(Object{{"id", Value(id)}})));
    base::Result<Value> record = DecodeJSON(data);
    if (record.has_value() && !record->is_null() && !record->is_object()) {
      record = base::Fail(ReplyShapeError("question as an object"));
    }
    if (!record) {
      return base::Fail(
          base::Error::Wrap("unexpected question response", std::move(record).error()));
    }
    records.push_back(std::move(*record));
  }
  const size_t total = records.size();
  return MarshalToolJSON(
      Value(Object{{"records", Value(std::move(records))}, {"total", Value(total)}}));
}

// Tells the plan task how many questions its paper really has, so a task on a
// thin chapter can still complete. Never fails the start: a refusal is only a
// warning line on standard output.
void DeclarePaperSize(const base::Context& ctx, const QuestionClient& client, const Args& args,
                      size_t questions) {
  const uint64_t task_id = UintArg(args, "taskId");
  if (questions < 1 || task_id == 0) return;
  base::Result<std::string> declared =
      client.Post(ctx, "/v1/task/declare-paper",
                  Value(Object{{"id", Value(task_id)}, {"parts", Value(questions)}}));
  if (!declared) {
    fmt::print(stdout, "Warning: declare paper size for task {}: {}\n", task_id,
               declared.error().message());
    std::fflush(stdout);
  }
}

base::Result<std::string> StartAndDeclare(const base::Context& ctx, const QuestionClient& client,
                                          const Args& args, const std::vector<uint64_t>& ids) {
  ASSIGN_OR_RETURN(std::string card, FetchPracticeCard(ctx, client, ids));
  DeclarePaperSize(ctx, client, args, ids.size());
  return card;
}

base::Result<std::string> RunPracticeStart(const base::Context& ctx, const QuestionClient& client,
                                           std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  // Self-select: exactly these questions, every other selector ignored.
  if (std::vector<uint64_t> ids = InterfaceIDs(args.Find("questionIds")); !ids.empty()) {
    return StartAndDeclare(ctx, client, args, ids);
  }
  // The selectors go out as the model wrote them, so the platform judges a
  // questionCount of the wrong type itself.
  Object request;
  for (const char* key : {"syllabusId", "questionCount"}) {
    if (const Value* value = args.Find(key)) request.Set(key, *value);
  }
  if (std::vector<uint64_t> chapters = InterfaceIDs(args.Find("chapterIds")); !chapters.empty()) {
    Array list(chapters.begin(), chapters.end());
    request.Set("chapterIds", Value(std::move(list)));
  }
  std::string_view path = "/v1/practice/quick";
  std::string_view failure = "unexpected quick response";
  if (uint64_t goal_id = UintArg(args, "goalId"); goal_id > 0) {
    // Adaptive: the goal decides the scope, so a syllabus would only conflict.
    request.Set("goalId", Value(goal_id));
    request.Erase("syllabusId");
    path = "/v1/practice/adaptive";
    failure = "unexpected adaptive response";
  }
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, path, Value(std::move(request))));
  ASSIGN_OR_RETURN(std::vector<uint64_t> ids, DecodeSelection(data), failure);
  return StartAndDeclare(ctx, client, args, ids);
}

base::Result<std::string> RunPracticeGrade(const base::Context& ctx, const QuestionClient& client,
                                           std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  const Value* submissions = args.Find("submissions");
  if (submissions == nullptr || !submissions->is_array() || submissions->AsArray().empty()) {
    return base::Fail("submissions is required");
  }
  // The card's submissions block goes out verbatim: ids and labels are the
  // platform's to check.
  Object request{{"submissions", *submissions}};
  for (const char* key : {"goalId", "taskId"}) {
    if (uint64_t id = UintArg(args, key); id > 0) request.Set(key, Value(id));
  }
  ASSIGN_OR_RETURN(std::string data,
                   client.Post(ctx, "/v1/practice/submit", Value(std::move(request))));
  return PrettyUnescaped(data);
}

base::Result<std::string> RunCalibrationRecalc(const base::Context& ctx,
                                               const QuestionClient& client,
                                               std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  Object request;
  if (TrueFlagArg(args, "force")) request.Set("force", Value(true));
  ASSIGN_OR_RETURN(std::string data,
                   client.Post(ctx, "/v1/calibration/recalc", Value(std::move(request))));
  return PrettyUnescaped(data);
}

}  // namespace

std::vector<uint64_t> InterfaceIDs(const Value* value) {
  std::vector<uint64_t> ids;
  if (value == nullptr || !value->is_array()) return ids;
  for (const Value& item : value->AsArray()) {
    std::optional<uint64_t> id = NumberToUint(&item);
    if (id && *id > 0) ids.push_back(*id);
  }
  return ids;
}

ToolMap NewPracticeTools(CredentialsFunc creds) {
  RestToolBuilder builder(tooldesc::PracticeTools(), NewQuestionClient(std::move(creds)));
  ToolMap tools;
  builder.Add(tools, "practice_start", RunPracticeStart);
  builder.Add(tools, "practice_grade", RunPracticeGrade);
  builder.Add(tools, "calibration_recalc", RunCalibrationRecalc);
  return tools;
}

}  // namespace desktop::tools
