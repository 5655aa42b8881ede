#include "clients/agent/desktop/services/study/study_tasks.h"

#include <fmt/core.h>

#include <utility>

#include "base/text/rfc3339.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "clients/agent/desktop/services/study/settings_write.h"
#include "clients/agent/desktop/services/study/study_coach.h"

namespace desktop::services {

using base::json::Object;
using base::json::Value;

Value ToJson(const NudgeStart& s) {
  Object o{{"sessionId", Value(s.session_id)}, {"mode", Value(s.mode)}};
  if (!s.phrase.empty()) o.Set("phrase", Value(s.phrase));
  o.Set("taskId", Value(s.task_id));
  o.Set("taskTitle", Value(s.task_title));
  o.Set("messages", s.messages ? types::ToJson(*s.messages) : Value(nullptr));
  return Value(std::move(o));
}

std::string_view TaskTypeLabel(std::string_view type) {
  static const std::map<std::string_view, std::string_view> kLabels = {
      {"learn", "学习"}, {"drill", "刷题"}, {"review", "复习"},
      {"test", "测验"},  {"mock", "模考"},  {"diagnostic", "诊断"}};
  auto it = kLabels.find(type);
  return it == kLabels.end() ? std::string_view() : it->second;
}

std::string StudySessionTitle(const tools::StudyTask& task) {
  std::string name(base::text::TrimSpace(task.TaskName()));
  if (name.empty()) return "";
  std::string_view label = TaskTypeLabel(task.type);
  if (label.empty()) return name;
  return name + " · " + std::string(label);
}

bool CanOpenAsPaper(const tools::StudyTask* task) {
  if (task == nullptr) return false;
  if (!task->QuestionIDList().empty()) return true;
  return task->type == "test" || task->type == "drill" || task->type == "review" ||
         task->type == "diagnostic";
}

std::string NudgeStartPhrase(const tools::StudyTask* task) {
  std::string name = task ? std::string(base::text::TrimSpace(task->TaskName())) : "";
  if (name.empty()) name = kFirstThingToday;
  uint64_t id = task ? task->id : 0;
  int64_t minutes = task ? task->estimated_minutes : 0;
  if (minutes <= 0) return fmt::format("开始：{}（今天计划里的任务 #{}）", name, id);
  return fmt::format("开始：{}（今天计划里的任务 #{}，约 {} 分钟）", name, id, minutes);
}

std::string AcceptKeyForNudge(std::string_view nudge_id) {
  return "nudge:" + std::string(base::text::TrimSpace(nudge_id));
}

std::string AcceptKeyForTask(uint64_t task_id, CoachTime now) {
  // The local date: the first ten characters of the local RFC 3339 time.
  return fmt::format("task:{}:{}", task_id, base::text::FormatRfc3339Local(now).substr(0, 10));
}

StudyTasks::StudyTasks(AgentService& hub, StudyCoach& coach, StudyTasksOptions options)
    : hub_(hub), coach_(coach), options_(std::move(options)) {
  if (!options_.now) options_.now = [] { return std::chrono::system_clock::now(); };
}

bool StudyTasks::SignedIn() { return !hub_.Credentials().token.empty(); }

std::shared_ptr<std::mutex> StudyTasks::KeyLock(const std::string& key) {
  std::lock_guard lock(keys_mu_);
  for (auto it = key_locks_.begin(); it != key_locks_.end();)
    it = it->second.expired() ? key_locks_.erase(it) : std::next(it);
  auto& slot = key_locks_[key];
  std::shared_ptr<std::mutex> mu = slot.lock();
  if (!mu) {
    mu = std::make_shared<std::mutex>();
    slot = mu;
  }
  return mu;
}

base::Result<NudgeStart> StudyTasks::StartStudyTask(uint64_t goal_id, uint64_t task_id) {
  if (task_id == 0) return base::Fail("taskId is required");
  if (!SignedIn()) return base::Fail("not signed in");
  return StartUnderKey(AcceptKeyForTask(task_id, options_.now()), goal_id, task_id);
}

base::Result<NudgeStart> StudyTasks::StartStudyNudge(const std::string& nudge_id, uint64_t goal_id,
                                                     uint64_t task_id) {
  std::string id(base::text::TrimSpace(nudge_id));
  if (id.empty()) return base::Fail("nudgeId is required");
  if (!SignedIn()) return base::Fail("not signed in");
  std::string key = AcceptKeyForNudge(id);
  std::shared_ptr<std::mutex> key_mu = KeyLock(key);
  {
    std::lock_guard lock(*key_mu);
    if (auto resumed = ResumeStudySession(key, task_id)) return *resumed;
  }
  if (auto s = coach_.platform().respond(nudge_id, "accepted"); !s.has_value())
    coach_.Log(fmt::format("study nudge: record accepted ({}): {}", nudge_id, s.error().message()));
  ASSIGN_OR_RETURN(NudgeStart start, StartUnderKey(key, goal_id, task_id));
  start.task_id = task_id;
  return start;
}

base::Result<NudgeStart> StudyTasks::StartUnderKey(const std::string& key, uint64_t goal_id,
                                                   uint64_t task_id) {
  std::shared_ptr<std::mutex> key_mu = KeyLock(key);
  std::lock_guard lock(*key_mu);
  if (auto resumed = ResumeStudySession(key, task_id)) return *resumed;
  base::Result<tools::StudyTask> task = coach_.platform().task(goal_id, task_id);
  if (!task.has_value()) {
    coach_.Log(fmt::format("study nudge: accept could not load task {}: {}", task_id,
                           task.error().message()));
    NudgeStart prepared;
    prepared.phrase = fmt::format("开始：{}", kFirstThingToday);
    return OpenStudySession(key, "", std::move(prepared));
  }
  NudgeStart prepared;
  prepared.task_id = task->id;
  prepared.task_title = task->TaskName();
  std::string title = StudySessionTitle(*task);
  if (CanOpenAsPaper(&*task)) {
    base::Result<tools::TaskPractice> practice = coach_.platform().practice(*task);
    if (practice.has_value()) {
      ASSIGN_OR_RETURN(std::string session_id, NewStudySession(title));
      std::string call_id = fmt::format("start_{}", task->id);
      types::Message call;
      call.role = types::kRoleAssistant;
      call.tool_calls.push_back(types::ToolCall{call_id, "practice_start", practice->request});
      types::Message card;
      card.role = types::kRoleTool;
      card.content = practice->card;
      card.tool_call_id = call_id;
      types::Message note;
      note.role = types::kRoleAssistant;
      note.content = fmt::format(
          "今天这件事是「{}」。我已经把它打开了 —— "
          "做题、提交，我按题批改并记到这条任务上（taskId {}，goalId {}）。",
          task->TaskName(), task->id, task->goal_id != 0 ? task->goal_id : goal_id);
      ASSIGN_OR_RETURN(std::vector<types::Message> rows,
                       coach_.AppendSessionRows(session_id, {call, card, note}));
      RecordAcceptedSession(key, session_id);
      prepared.session_id = session_id;
      prepared.mode = "practice";
      prepared.messages = std::move(rows);
      return prepared;
    }
    coach_.Log(fmt::format("study nudge: practice_start for task {} failed: {}", task->id,
                           practice.error().message()));
  }
  prepared.phrase = NudgeStartPhrase(&*task);
  return OpenStudySession(key, title, std::move(prepared));
}

std::optional<NudgeStart> StudyTasks::ResumeStudySession(const std::string& key, uint64_t task_id) {
  std::string session_id = AcceptedSession(key);
  if (session_id.empty()) return std::nullopt;
  auto store = hub_.MainTranscript();
  if (!store.has_value() || !(*store)->LoadMeta(session_id).has_value()) return std::nullopt;
  NudgeStart start;
  start.session_id = session_id;
  start.mode = "resumed";
  start.task_id = task_id;
  return start;
}

base::Result<NudgeStart> StudyTasks::OpenStudySession(const std::string& key,
                                                      const std::string& title,
                                                      NudgeStart prepared) {
  ASSIGN_OR_RETURN(std::string session_id, NewStudySession(title));
  RecordAcceptedSession(key, session_id);
  prepared.session_id = session_id;
  prepared.mode = "chat";
  return prepared;
}

base::Result<std::string> StudyTasks::NewStudySession(const std::string& title) {
  auto store = hub_.MainTranscript();
  if (!store.has_value()) {
    return base::Fail(base::Error::Wrap("transcript store unavailable", store.error()));
  }
  std::string used = base::text::TrimSpace(title).empty() ? kStudySessionFallbackTitle : title;
  engine::transcript::SessionMeta meta = (*store)->NewSession(used);
  RETURN_IF_ERROR((*store)->Create(meta), "create study session");
  return meta.id;
}

std::string StudyTasks::AcceptedSession(const std::string& key) {
  auto c = config::Load(coach_.settings());
  if (!c.has_value()) return "";
  auto it = c->nudge_accepted.find(key);
  return it == c->nudge_accepted.end() ? "" : it->second;
}

void StudyTasks::RecordAcceptedSession(const std::string& key, const std::string& session_id) {
  if (key.empty() || session_id.empty()) return;
  SettingsWrite w = WriteSettings(coach_.settings(), [&](config::Config& c) {
    c.nudge_accepted[key] = session_id;
    // A key recorded again moves to the end, so its older place cannot
    // push out the new record.
    std::erase(c.nudge_accepted_order, key);
    c.nudge_accepted_order.push_back(key);
    while (c.nudge_accepted_order.size() > kAcceptedKeysKept) {
      c.nudge_accepted.erase(c.nudge_accepted_order.front());
      c.nudge_accepted_order.erase(c.nudge_accepted_order.begin());
    }
    return true;
  });
  if (w.loaded && !w.status.has_value())
    coach_.Log(
        fmt::format("study nudge: persist accepted session: {}", w.status.error().message()));
}

base::Result<std::string> StudyTasks::ConfirmTaskComplete(uint64_t task_id) {
  return coach_.platform().confirm(task_id);
}

base::Status StudyTasks::FlagDrillItem(uint64_t drill_id, int64_t idx, const std::string& vote,
                                       const std::string& reason) {
  return coach_.platform().flag(drill_id, idx, vote, reason);
}

void RegisterStudyTasks(Dispatcher& d, StudyTasks& tasks) {
  d.Register(kAgentServiceName, "StartStudyTask", 2,
             [&tasks](const base::json::Array& a) -> base::Result<Value> {
               std::optional<uint64_t> goal = a[0].is_number() ? a[0].GetUint64() : std::nullopt;
               std::optional<uint64_t> task = a[1].is_number() ? a[1].GetUint64() : std::nullopt;
               if (!goal) return base::Fail("argument 1 must be an unsigned integer");
               if (!task) return base::Fail("argument 2 must be an unsigned integer");
               ASSIGN_OR_RETURN(NudgeStart start, tasks.StartStudyTask(*goal, *task));
               return ToJson(start);
             });
}

}  // namespace desktop::services
