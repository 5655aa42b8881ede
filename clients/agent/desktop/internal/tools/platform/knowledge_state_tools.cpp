/*
 * Answers four read-only questions about a learning goal by posting its id to the platform and
 * trimming the reply. Each run decodes the input, checks ids and field names, posts, decodes the
 * data, filters it to the requested or default fields and marshals the result. Checks come before
 * the post, so bad input costs no request. The two tools that return rows share one function maker
 * that differs by path; the single chapter and the goal summary have their own functions because
 * they treat null and shape differently.
 */
#include "clients/agent/desktop/internal/tools/platform/knowledge_state_tools.h"

#include <string_view>
#include <utility>

#include "base/context/context.h"
#include "base/json/value.h"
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

// Leaves out chapterStates, which can hold a row for each chapter, so the summary stays short
// unless the caller names that field.
const std::vector<std::string>& SummaryDefaultFields() {
  static const std::vector<std::string> kDefaults = {"coverage", "mastery", "stability"};
  return kDefaults;
}

struct KnowledgeStateArgs {
  Args args;
  uint64_t goal_id = 0;
  std::vector<std::string> fields;
};

// The order decides which error the caller sees. With goalId "3" as text and an unknown field, the
// goal error is returned and the fields are not looked at.
base::Result<KnowledgeStateArgs> ReadKnowledgeStateArgs(std::string_view input) {
  KnowledgeStateArgs out;
  ASSIGN_OR_RETURN(out.args, DecodeInput(input));
  ASSIGN_OR_RETURN(out.goal_id, RequireGoalID(out.args));
  ASSIGN_OR_RETURN(out.fields, FieldsArg(out.args, KnowledgeStateFields()));
  return out;
}

// JSON null is a successful result here, so callers must test for it before filtering. Text that
// cannot be decoded fails with the "unexpected response" prefix.
base::Result<Value> ReadData(std::string_view data) {
  ASSIGN_OR_RETURN(Value value, DecodeJSON(data), "unexpected response");
  return value;
}

// The chapter rows of the goal: null is no rows, anything but a list fails.
RestRunFunc ChapterRows(std::string path) {
  // The path is moved into the lambda because the returned function is kept and run after
  // ChapterRows has returned.
  return [path = std::move(path)](const base::Context& ctx, const QuestionClient& client,
                                  std::string_view input) -> base::Result<std::string> {
    ASSIGN_OR_RETURN(KnowledgeStateArgs in, ReadKnowledgeStateArgs(input));
    ASSIGN_OR_RETURN(std::string data,
                     client.Post(ctx, path, Value(Object{{"goalId", Value(in.goal_id)}})));
    // The result is kept whole instead of returning at once, so that a decoding failure and the
    // wrong-shape error below get the same prefix in one place.
    base::Result<Value> rows = DecodeJSON(data);
    if (rows.has_value() && rows->is_null()) rows = Value(Array{});
    if (rows.has_value() && !rows->is_array()) {
      rows = base::Fail(
          base::Error("cannot read the reply's data as a list", base::ErrorKind::kParse));
    }
    if (!rows) return base::Fail(base::Error::Wrap("unexpected response", std::move(rows).error()));
    return MarshalToolJSON(FieldFilter(*rows, in.fields, KnowledgeStateDefaultFields()));
  };
}

base::Result<std::string> RunKnowledgeStateByChapter(const base::Context& ctx,
                                                     const QuestionClient& client,
                                                     std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t goal_id, RequireGoalID(args));
  // UintArg yields 0 for an absent id and also for 0.5, which is cut to a whole number, so 0
  // stands for no usable id.
  const uint64_t chapter_id = UintArg(args, "chapterId");
  if (chapter_id == 0) return base::Fail("chapterId is required");
  ASSIGN_OR_RETURN(std::vector<std::string> fields, FieldsArg(args, KnowledgeStateFields()));
  ASSIGN_OR_RETURN(
      std::string data,
      client.Post(ctx, "/v1/knowledge-state/byChapter",
                  Value(Object{{"goalId", Value(goal_id)}, {"chapterId", Value(chapter_id)}})));
  ASSIGN_OR_RETURN(Value state, ReadData(data));
  // A chapter never practised has no state yet.
  if (state.is_null()) return std::string("null");
  // No shape check is made here, unlike for the rows: a reply that is plain text, such as "none",
  // passes through unchanged.
  return MarshalToolJSON(FieldFilter(state, fields, KnowledgeStateDefaultFields()));
}

base::Result<std::string> RunKnowledgeStateProgress(const base::Context& ctx,
                                                    const QuestionClient& client,
                                                    std::string_view input) {
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  ASSIGN_OR_RETURN(uint64_t goal_id, RequireGoalID(args));
  ASSIGN_OR_RETURN(std::vector<std::string> fields, FieldsArg(args, KnowledgeProgressFields()));
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, "/v1/knowledge-state/progress",
                                                 Value(Object{{"goalId", Value(goal_id)}})));
  ASSIGN_OR_RETURN(Value summary, ReadData(data));
  // Null stays null for a single object, while the row tools turn it into an empty list.
  if (summary.is_null()) return std::string("null");
  // Only the summary's own members are chosen: a kept chapterStates keeps
  // every row whole.
  return MarshalToolJSON(FieldFilter(summary, fields, SummaryDefaultFields()));
}

}  // namespace

// The order is visible outside: the unknown-field error lists the names in this sequence, and it
// must equal the list in the catalogue's description of the fields argument. Change both together.
const std::vector<std::string>& KnowledgeStateFields() {
  static const std::vector<std::string> kFields = {"id",
                                                   "userId",
                                                   "goalId",
                                                   "chapterId",
                                                   "masteryLevel",
                                                   "stabilityScore",
                                                   "correctCount",
                                                   "totalCount",
                                                   "lastPracticeAt",
                                                   "nextReviewAt",
                                                   "consecutiveCorrect",
                                                   "consecutiveWrong",
                                                   "isCovered",
                                                   "chapter",
                                                   "ability",
                                                   "stabilityDays",
                                                   "itemDifficulty",
                                                   "evidenceCount",
                                                   "lastReviewAt",
                                                   "retention"};
  return kFields;
}

// Each name must also be in KnowledgeStateFields. These apply only when no fields are requested; a
// request replaces them and does not add to them.
const std::vector<std::string>& KnowledgeStateDefaultFields() {
  static const std::vector<std::string> kDefaults = {
      "chapterId",     "masteryLevel",   "retention",   "isCovered",
      "evidenceCount", "lastPracticeAt", "nextReviewAt"};
  return kDefaults;
}

// Kept apart from the chapter fields, so coverage is valid for the summary but refused for a row,
// and retention the other way round.
const std::vector<std::string>& KnowledgeProgressFields() {
  static const std::vector<std::string> kFields = {"coverage", "mastery", "stability",
                                                   "chapterStates"};
  return kFields;
}

ToolMap NewKnowledgeStateTools(CredentialsFunc creds) {
  RestToolBuilder builder(tooldesc::KnowledgeStateTools(), NewQuestionClient(std::move(creds)));
  ToolMap tools;
  // Tool names must match the catalogue entries handed to the builder. Paths are given without the
  // /api prefix that the sent request carries.
  builder.Add(tools, "knowledge_state_list", ChapterRows("/v1/knowledge-state/list"));
  builder.Add(tools, "knowledge_state_get", RunKnowledgeStateByChapter);
  builder.Add(tools, "knowledge_state_due_review", ChapterRows("/v1/knowledge-state/due-review"));
  builder.Add(tools, "knowledge_state_progress_get", RunKnowledgeStateProgress);
  return tools;
}

}  // namespace desktop::tools
