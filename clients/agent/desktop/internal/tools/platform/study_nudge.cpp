/*
 * Talks to the platform about study nudges and tasks, and opens practice for a task. Replies pass
 * through typed readers that turn JSON into structs and fail the whole decode on a member of the
 * wrong type. Each public call makes its own client or tool set from the credentials it is given,
 * so no state is kept between calls. A task from FetchStudyTask can be handed to
 * StartPracticeForTask, which runs the practice_start tool instead of posting a request itself.
 */
#include "clients/agent/desktop/internal/tools/platform/study_nudge.h"

#include <fmt/core.h>

#include <memory>
#include <utility>

#include "base/context/context.h"
#include "base/json/typed_read.h"
#include "base/json/writer.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "clients/agent/desktop/internal/tools/platform/practice_tools.h"
#include "clients/agent/desktop/internal/tools/schema_guard.h"

namespace desktop::tools {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

// Request bodies as the client writes them: compact, keys sorted.
constexpr base::json::WriteOptions kRequestText{.sort_keys = true, .escape_html = true};

// Names the offending member and the expected type, so a failed decode tells which part of the
// reply did not fit.
base::Error TypeError(std::string_view key, std::string_view type) {
  return base::Error(fmt::format("cannot read {} as {}", key, type), base::ErrorKind::kParse);
}

// The member under `key` as an unsigned integer, as a typed decoder reads it:
// absent or null leaves `out`, anything else but an integer within 64 bits
// fails.
base::Status ReadUint(const Value& object, std::string_view key, uint64_t* out) {
  const Value* member = base::json::Member(object, key);
  if (member == nullptr || member->is_null()) return base::Ok();
  std::optional<uint64_t> n = member->GetUint64();
  if (!n) return base::Fail(TypeError(key, "an unsigned integer"));
  *out = *n;
  return base::Ok();
}

base::Status ReadText(const Value& object, std::string_view key, std::string* out) {
  if (!base::json::ReadString(object, key, out)) return base::Fail(TypeError(key, "a string"));
  return base::Ok();
}

base::Status ReadSigned(const Value& object, std::string_view key, int64_t* out) {
  if (!base::json::ReadInt(object, key, out)) return base::Fail(TypeError(key, "an integer"));
  return base::Ok();
}

// Callers test for null first: null stands for no record and is accepted, but it would fail here.
base::Status CheckRecord(const Value& value, std::string_view what) {
  if (!value.is_object()) return base::Fail(TypeError(what, "an object"));
  return base::Ok();
}

base::Result<StudyNudgeResult> DecodeNudge(std::string_view data) {
  ASSIGN_OR_RETURN(Value root, DecodeJSON(data));
  StudyNudgeResult result;
  // A null reply is a nudge with its default values, not an error.
  if (root.is_null()) return result;
  RETURN_IF_ERROR(CheckRecord(root, "the nudge"));
  if (!base::json::ReadBool(root, "due", &result.due)) {
    return base::Fail(TypeError("due", "a boolean"));
  }
  RETURN_IF_ERROR(ReadText(root, "nudgeId", &result.nudge_id));
  RETURN_IF_ERROR(ReadText(root, "kind", &result.kind));
  RETURN_IF_ERROR(ReadText(root, "headline", &result.headline));
  RETURN_IF_ERROR(ReadText(root, "spoken", &result.spoken));
  RETURN_IF_ERROR(ReadText(root, "nextEligibleAt", &result.next_eligible_at));
  RETURN_IF_ERROR(ReadText(root, "suppressedReason", &result.suppressed_reason));
  // Stays null when the reply carries no task; result.task is then left unset, which callers can
  // tell apart from a task with empty members.
  const Value* task = nullptr;
  if (!base::json::ReadObject(root, "task", &task))
    return base::Fail(TypeError("task", "an object"));
  if (task != nullptr) {
    StudyNudgeTask t;
    RETURN_IF_ERROR(ReadUint(*task, "id", &t.id));
    RETURN_IF_ERROR(ReadText(*task, "title", &t.title));
    result.task = std::move(t);
  }
  return result;
}

// A null element becomes a default task and keeps its place in the list; any other value that is
// not an object fails.
base::Result<StudyTask> DecodeTask(const Value& value) {
  StudyTask task;
  if (value.is_null()) return task;
  RETURN_IF_ERROR(CheckRecord(value, "a task"));
  RETURN_IF_ERROR(ReadUint(value, "id", &task.id));
  RETURN_IF_ERROR(ReadUint(value, "goalId", &task.goal_id));
  RETURN_IF_ERROR(ReadText(value, "type", &task.type));
  RETURN_IF_ERROR(ReadText(value, "title", &task.title));
  RETURN_IF_ERROR(ReadUint(value, "chapterId", &task.chapter_id));
  RETURN_IF_ERROR(ReadSigned(value, "questionCount", &task.question_count));
  RETURN_IF_ERROR(ReadSigned(value, "estimatedMinutes", &task.estimated_minutes));
  // This member is a text that itself holds JSON. It is stored undecoded, so bad content in it
  // does not fail the task; QuestionIDList parses it on demand.
  RETURN_IF_ERROR(ReadText(value, "questionIds", &task.question_ids));
  const Value* chapter = nullptr;
  if (!base::json::ReadObject(value, "chapter", &chapter)) {
    return base::Fail(TypeError("chapter", "an object"));
  }
  if (chapter != nullptr) {
    StudyTaskChapter c;
    RETURN_IF_ERROR(ReadText(*chapter, "name", &c.name));
    task.chapter = std::move(c);
  }
  return task;
}

// The task stream's three lists, in the order a task is looked for.
base::Result<std::vector<std::vector<StudyTask>>> DecodeTaskStream(std::string_view data) {
  ASSIGN_OR_RETURN(Value root, DecodeJSON(data));
  // Three lists come back even for a null reply, so callers can walk them without checking the
  // count.
  std::vector<std::vector<StudyTask>> lists(3);
  if (root.is_null()) return lists;
  RETURN_IF_ERROR(CheckRecord(root, "the task stream"));
  const char* const kOrder[] = {"todayTasks", "overdueTasks", "upcomingTasks"};
  for (size_t i = 0; i < 3; ++i) {
    const Array* items = nullptr;
    if (!base::json::ReadArray(root, kOrder[i], &items)) {
      return base::Fail(TypeError(kOrder[i], "a list"));
    }
    // A list that is absent stays empty and the next one is still read.
    if (items == nullptr) continue;
    for (const Value& item : *items) {
      // One malformed task fails the whole stream, not just its own entry.
      ASSIGN_OR_RETURN(StudyTask task, DecodeTask(item));
      lists[i].push_back(std::move(task));
    }
  }
  return lists;
}

}  // namespace

// The chapter's name is preferred; a missing or blank one gives way to the title. A chapter named
// "  " with the title " Review " yields "Review".
std::string StudyTask::TaskName() const {
  if (chapter) {
    std::string_view name = base::text::TrimSpace(chapter->name);
    if (!name.empty()) return std::string(name);
  }
  return std::string(base::text::TrimSpace(title));
}

// Reads the stored JSON text as ids above 0, in their order and with duplicates kept.
// "[3,0,null,5]" gives 3 and 5. Text that is blank, broken or no list gives an empty result, which
// StartPracticeForTask takes as having no fixed questions.
std::vector<uint64_t> StudyTask::QuestionIDList() const {
  std::vector<uint64_t> ids;
  if (base::text::TrimSpace(question_ids).empty()) return ids;
  base::Result<Value> list = DecodeJSON(question_ids);
  if (!list.has_value() || !list->is_array()) return {};
  for (const Value& item : list->AsArray()) {
    if (item.is_null()) continue;  // reads as 0, which is dropped
    std::optional<uint64_t> id = item.GetUint64();
    // One element that is not an unsigned integer discards the ids already collected, so a caller
    // never gets part of a list: "[3,\"x\"]" gives nothing.
    if (!id) return {};
    if (*id > 0) ids.push_back(*id);
  }
  return ids;
}

// Returns the reply both as raw text and decoded. Without a body an empty object is posted.
base::Result<StudyNudgeProbe> ProbeStudyNudge(CredentialsFunc creds,
                                              std::optional<base::json::Object> body) {
  std::shared_ptr<QuestionClient> client = NewQuestionClient(std::move(creds));
  ASSIGN_OR_RETURN(std::string data, client->Post(base::Context::Background(), "/v1/nudge/probe",
                                                  Value(body ? std::move(*body) : Object{})));
  ASSIGN_OR_RETURN(StudyNudgeResult result, DecodeNudge(data), "nudge probe: bad response");
  // The raw text is moved only after DecodeNudge has finished reading it.
  return StudyNudgeProbe{std::move(data), std::move(result)};
}

base::Status RespondStudyNudge(CredentialsFunc creds, std::string_view nudge_id,
                               std::string_view response) {
  // Arguments are checked before the client is made, so a bad one costs no request.
  if (nudge_id.empty()) return base::Fail("nudgeId is required");
  if (response != "accepted" && response != "snoozed" && response != "dismissed") {
    return base::Fail("response must be accepted, snoozed or dismissed");
  }
  std::shared_ptr<QuestionClient> client = NewQuestionClient(std::move(creds));
  // Only success or failure counts here; the reply's data is dropped.
  RETURN_IF_ERROR(
      client->Post(base::Context::Background(), "/v1/nudge/respond",
                   Value(Object{{"nudgeId", Value(nudge_id)}, {"response", Value(response)}})));
  return base::Ok();
}

// Fetches the goal's whole task stream and searches it for the one task. Both ids must be above 0,
// and taskId is checked first.
base::Result<StudyTask> FetchStudyTask(CredentialsFunc creds, uint64_t goal_id, uint64_t task_id) {
  if (task_id == 0) return base::Fail("taskId is required");
  if (goal_id == 0) return base::Fail("goalId is required");
  std::shared_ptr<QuestionClient> client = NewQuestionClient(std::move(creds));
  ASSIGN_OR_RETURN(std::string data, client->Post(base::Context::Background(), "/v1/task/stream",
                                                  Value(Object{{"goalId", Value(goal_id)}})));
  ASSIGN_OR_RETURN(auto lists, DecodeTaskStream(data), "task_stream: bad response");
  // The first match wins, so a task listed as both today's and overdue is returned from today's
  // list.
  for (const std::vector<StudyTask>& list : lists) {
    for (const StudyTask& task : list) {
      if (task.id == task_id) return task;
    }
  }
  return base::Fail(fmt::format("task {} is not on the plan any more", task_id));
}

// Builds the practice_start arguments from the task, runs that tool, and returns its result
// together with the exact arguments used.
base::Result<TaskPractice> StartPracticeForTask(CredentialsFunc creds, const StudyTask* task) {
  if (task == nullptr) return base::Fail("task is required");
  // The task's own id stays out: a paper opened here is declared to no task.
  Object request;
  // Fixed questions replace the other criteria: with question ids 4 and 9 and goal 3, the request
  // is {"questionIds":[4,9]} and the goal is left out.
  if (std::vector<uint64_t> ids = task->QuestionIDList(); !ids.empty()) {
    request.Set("questionIds", Value(Array(ids.begin(), ids.end())));
  } else {
    // Zero means unset, so such members are omitted. Goal 3, chapter 8 and 10 questions give
    // {"chapterIds":[8],"goalId":3,"questionCount":10}; a task with none of them gives {}.
    if (task->goal_id != 0) request.Set("goalId", Value(task->goal_id));
    if (task->chapter_id != 0) request.Set("chapterIds", Value(Array{Value(task->chapter_id)}));
    if (task->question_count > 0) request.Set("questionCount", Value(task->question_count));
  }
  // Written once, because the same text is run below and returned to the caller.
  std::string request_text = base::json::Write(Value(std::move(request)), kRequestText);

  ToolMap practice = NewPracticeTools(std::move(creds));
  auto it = practice.find("practice_start");
  if (it == practice.end() || it->second == nullptr) {
    return base::Fail("practice_start is unavailable");
  }
  // The coach builds well-formed arguments itself; the guard is for the model.
  std::shared_ptr<Tool> start = it->second;
  // Unwraps one guard if there is one; a tool without a guard runs as it is.
  if (auto guard = std::dynamic_pointer_cast<SchemaGuard>(start)) start = guard->wrapped();
  ASSIGN_OR_RETURN(std::string card, start->Execute(base::Context::Background(), request_text));
  // request_text can be moved now because the tool has already run on it.
  return TaskPractice{std::move(card), std::move(request_text)};
}

}  // namespace desktop::tools
