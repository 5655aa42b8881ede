// Study tasks: opening a chat session for a task of the platform's study plan
// when the student accepts a nudge or starts a task card. A task that can be
// done as a paper opens as a practice set at once (practice_start's card is
// written into the new session); any other task, or one whose practice set
// cannot start, gets an empty session titled after the task and a start
// phrase. The session chosen is remembered in the settings under an accept
// key (per task and local day, or per nudge), so starting again reopens it.
//
// Threads: calls may run at once; two starts under the same key are
// serialised so they never make two sessions.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_STUDY_TASKS_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_STUDY_TASKS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/platform/study_nudge.h"
#include "clients/agent/desktop/pkg/types/message.h"
#include "clients/agent/desktop/services/study/coach_clock.h"

namespace desktop::services {

class AgentService;
class Dispatcher;
class StudyCoach;

inline constexpr size_t kAcceptedKeysKept = 100;
inline constexpr char kStudySessionFallbackTitle[] = "学习助手 · 学习";
inline constexpr char kFirstThingToday[] = "今天的第一件事";

struct NudgeStart {
  std::string session_id;
  std::string mode;    // "resumed", "practice" or "chat"
  std::string phrase;  // left out of the JSON when empty
  uint64_t task_id = 0;
  std::string task_title;
  // The rows written into a "practice" session; JSON null otherwise.
  std::optional<std::vector<types::Message>> messages;
};
base::json::Value ToJson(const NudgeStart& start);

// The label of a task type in session titles; empty for an unknown type.
std::string_view TaskTypeLabel(std::string_view type);
// The task's name, with " · " and its type's label when it has one; empty
// for a task without a name.
std::string StudySessionTitle(const tools::StudyTask& task);
bool CanOpenAsPaper(const tools::StudyTask* task);
std::string NudgeStartPhrase(const tools::StudyTask* task);
std::string AcceptKeyForNudge(std::string_view nudge_id);
// "task:<id>:<local date YYYY-MM-DD>".
std::string AcceptKeyForTask(uint64_t task_id, CoachTime now);

struct StudyTasksOptions {
  // The clock that dates task keys; the system's when empty.
  std::function<CoachTime()> now;
};

class StudyTasks {
 public:
  StudyTasks(AgentService& hub, StudyCoach& coach, StudyTasksOptions options = {});

  base::Result<NudgeStart> StartStudyTask(uint64_t goal_id, uint64_t task_id);
  base::Result<NudgeStart> StartStudyNudge(const std::string& nudge_id, uint64_t goal_id,
                                           uint64_t task_id);
  // The platform's reply, two-space indented.
  base::Result<std::string> ConfirmTaskComplete(uint64_t task_id);
  base::Status FlagDrillItem(uint64_t drill_id, int64_t idx, const std::string& vote,
                             const std::string& reason);

 private:
  base::Result<NudgeStart> StartUnderKey(const std::string& key, uint64_t goal_id,
                                         uint64_t task_id);
  std::optional<NudgeStart> ResumeStudySession(const std::string& key, uint64_t task_id);
  base::Result<NudgeStart> OpenStudySession(const std::string& key, const std::string& title,
                                            NudgeStart prepared);
  base::Result<std::string> NewStudySession(const std::string& title);
  std::string AcceptedSession(const std::string& key);
  void RecordAcceptedSession(const std::string& key, const std::string& session_id);
  bool SignedIn();
  std::shared_ptr<std::mutex> KeyLock(const std::string& key);

  AgentService& hub_;
  StudyCoach& coach_;
  StudyTasksOptions options_;
  std::mutex keys_mu_;  // guards key_locks_
  std::map<std::string, std::weak_ptr<std::mutex>> key_locks_;
};

// StartStudyTask under "AgentService".
void RegisterStudyTasks(Dispatcher& dispatcher, StudyTasks& tasks);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_STUDY_TASKS_H_
