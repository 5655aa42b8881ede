// The platform side of the study coach: whether a study reminder (a nudge) is
// due, the student's answer to one, and opening a plan task as a practice
// paper.
//
// Each operation runs outside any model run: it makes a platform client of its
// own for its one request and sends it on a background context, so only the
// client's 30-second time-out bounds it. Nothing is shared between calls, so
// they may run from any thread at the same time.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_STUDY_NUDGE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_STUDY_NUDGE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/platform/question_client.h"

namespace desktop::tools {

// The plan task a reminder is about.
struct StudyNudgeTask {
  uint64_t id = 0;
  std::string title;
};

// The platform's answer to a probe. The platform gives one nudge id per task
// and day, so probing again never makes a second reminder for it. Members the
// reply leaves out keep these zero values.
struct StudyNudgeResult {
  bool due = false;               // a reminder is to be shown now
  std::string nudge_id;           // "nudgeId": the reminder the platform recorded
  std::string kind;               // overdue, task_due or no_goal
  std::string headline;           // short title of the reminder
  std::string spoken;             // its message to the student
  std::string next_eligible_at;   // "nextEligibleAt": when the next may come
  std::string suppressed_reason;  // "suppressedReason" when not due: all_done, quiet_hours, ...
  std::optional<StudyNudgeTask> task;
};

struct StudyTaskChapter {
  std::string name;
};

// One plan task as the platform's task stream lists it.
struct StudyTask {
  uint64_t id = 0;
  uint64_t goal_id = 0;  // "goalId"
  std::string type;      // test, drill, review, diagnostic, learn, mock, ...
  std::string title;
  uint64_t chapter_id = 0;        // "chapterId"; 0 for none
  int64_t question_count = 0;     // "questionCount"
  int64_t estimated_minutes = 0;  // "estimatedMinutes"
  // "questionIds": a JSON list of ids written as text ("[12,15]"), may be empty.
  std::string question_ids;
  std::optional<StudyTaskChapter> chapter;

  // The name to show: the chapter's name when it is not blank, else the
  // title, trimmed either way.
  std::string TaskName() const;
  // The ids of `question_ids` in order without zeros. Empty when the text is
  // blank or not exactly a JSON list of unsigned integers (a fraction, a
  // negative number, a text or malformed JSON empties it).
  std::vector<uint64_t> QuestionIDList() const;
};

struct StudyNudgeProbe {
  std::string raw;  // the reply's data exactly as received
  StudyNudgeResult result;
};

// Posts `body` (or {} without one) to the probe; the platform records a
// reminder when one is due. Fails with the client's errors, or "nudge probe:
// bad response: <cause>" when the data is no nudge object (absent data
// included; null reads as not due).
base::Result<StudyNudgeProbe> ProbeStudyNudge(CredentialsFunc creds,
                                              std::optional<base::json::Object> body = {});

// Reports the student's answer to a reminder: `response` is exactly
// "accepted", "snoozed" or "dismissed". Fails with "nudgeId is required" for an
// empty id (a blank one passes), then "response must be accepted, snoozed or
// dismissed", before anything is sent.
base::Status RespondStudyNudge(CredentialsFunc creds, std::string_view nudge_id,
                               std::string_view response);

// Task `task_id` of goal `goal_id` from the task stream, looked for among
// today's tasks, then the overdue ones, then the upcoming ones. Fails with
// "taskId is required", then "goalId is required" (sending nothing),
// "task_stream: bad response: <cause>" and "task <id> is not on the plan any
// more".
base::Result<StudyTask> FetchStudyTask(CredentialsFunc creds, uint64_t goal_id, uint64_t task_id);

struct TaskPractice {
  std::string card;     // practice_start's result
  std::string request;  // the arguments it was run with, compact JSON with sorted keys
};

// Opens `task` as a practice paper: practice_start of a new practice family,
// run without the schema guard, with its question ids when it lists any, else
// its goal, chapter and question count. Fails with "task is required" for no
// task and with practice_start's errors unchanged.
base::Result<TaskPractice> StartPracticeForTask(CredentialsFunc creds, const StudyTask* task);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_STUDY_NUDGE_H_
