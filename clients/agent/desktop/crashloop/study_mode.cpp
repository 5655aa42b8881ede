// Study tasks and the study coach: they keep no files of their own but write
// across two stores, the chat history (the study and coach sessions and their
// rows) and the settings file (which session each started task reopens, the
// coach's session and its last and seen reminders). The platform is played by
// functions answering as it does; the stores are the program's own.
#include <fmt/core.h>

#include <map>
#include <set>

#include "clients/agent/desktop/crashloop/acks.h"
#include "clients/agent/desktop/crashloop/modes.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "clients/agent/desktop/services/study/notifier.h"
#include "clients/agent/desktop/services/study/study_coach.h"
#include "clients/agent/desktop/services/study/study_tasks.h"
#include "engine/transcript/store.h"

namespace desktop::crashloop {
namespace {

namespace stdfs = std::filesystem;
using services::CoachTime;

constexpr uint64_t kGoal = 7;
// Task keys carry the local day: every run and check lives on one day.
const CoachTime kToday = CoachTime(std::chrono::seconds(1772445600));

// A drill opens as a practice paper (three rows); any other type as an empty
// chat session.
tools::StudyTask TaskFor(uint64_t id) {
  tools::StudyTask task;
  task.id = id;
  task.goal_id = kGoal;
  task.type = id % 2 == 0 ? "drill" : "learn";
  task.title = fmt::format("task {}", id);
  task.question_count = 5;
  return task;
}

// The platform: tasks from their ids, a practice card per task, and a due
// reminder at every probe, numbered from `next_nudge`.
services::StudyPlatform Platform(std::shared_ptr<std::atomic<uint64_t>> next_nudge, uint64_t run) {
  services::StudyPlatform p;
  p.probe = [next_nudge, run](base::json::Object) -> base::Result<tools::StudyNudgeProbe> {
    tools::StudyNudgeProbe probe;
    probe.result.due = true;
    probe.result.nudge_id = fmt::format("n_{}_{}", run, next_nudge->load());
    probe.result.headline = "time to study";
    probe.result.spoken = "Open today's drill: " + Filler(probe.result.nudge_id, 300);
    probe.raw = R"({"due":true,"nudgeId":")" + probe.result.nudge_id + R"("})";
    return probe;
  };
  p.respond = [](const std::string&, const std::string&) { return base::Ok(); };
  p.task = [](uint64_t, uint64_t task_id) -> base::Result<tools::StudyTask> {
    return TaskFor(task_id);
  };
  p.practice = [](const tools::StudyTask& task) -> base::Result<tools::TaskPractice> {
    return tools::TaskPractice{.card = Filler(fmt::format("card-{}", task.id), 2000),
                               .request = fmt::format(R"({{"taskId":{}}})", task.id)};
  };
  p.confirm = [](uint64_t) -> base::Result<std::string> { return std::string("{}"); };
  p.flag = [](uint64_t, int64_t, const std::string&, const std::string&) { return base::Ok(); };
  return p;
}

// The hub, coach and tasks of one process, signed in, over the data folder.
struct Study {
  explicit Study(uint64_t run) {
    hub.SetBackendCredentials("http://127.0.0.1:9", "token");
    services::StudyCoachOptions coach_options;
    coach_options.platform = Platform(next_nudge, run);
    coach_options.probe_limit = std::chrono::nanoseconds(0);
    coach_options.runs_active = [] { return false; };
    coach_options.log = [](std::string_view line) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
    coach = std::make_unique<services::StudyCoach>(hub, notifier, std::move(coach_options));
    tasks = std::make_unique<services::StudyTasks>(
        hub, *coach, services::StudyTasksOptions{.now = [] { return kToday; }});
  }
  ~Study() {
    tasks.reset();
    coach.reset();
    if (auto store = hub.MainTranscript(); store.has_value()) (void)(*store)->Close();
  }

  std::shared_ptr<std::atomic<uint64_t>> next_nudge = std::make_shared<std::atomic<uint64_t>>(0);
  services::AgentService hub;
  services::Notifier notifier{hub};
  std::unique_ptr<services::StudyCoach> coach;
  std::unique_ptr<services::StudyTasks> tasks;
};

base::Result<engine::transcript::Store*> History(services::AgentService& hub) {
  ASSIGN_OR_RETURN(engine::transcript::Store * store, hub.MainTranscript());
  RETURN_IF_ERROR(store->Flush());
  return store;
}

}  // namespace

base::Status RunStudy(const stdfs::path& /*data*/, std::mt19937_64& rng) {
  const uint64_t run = rng() % 1'000'000'000;
  Study study(run);
  for (uint64_t n = 1;; ++n) {
    const uint64_t dice = rng() % 10;
    if (dice < 5) {
      const uint64_t task_id = run * 1000 + n;
      Intend(fmt::format("start {}", task_id));
      ASSIGN_OR_RETURN(services::NudgeStart start, study.tasks->StartStudyTask(kGoal, task_id));
      Ack(fmt::format("start {} {} {}", task_id, start.session_id, start.mode));
    } else if (dice < 8) {
      const std::string id = fmt::format("n_{}_{}", run, study.next_nudge->fetch_add(1) + 1);
      Intend("nudge " + id);
      study.coach->TryNudge();
      services::NudgeStatus status = study.coach->GetNudgeStatus();
      if (status.last_nudge_id != id) {
        return base::Fail(
            fmt::format("reminder {} not delivered (last {:?})", id, status.last_nudge_id));
      }
      Ack(fmt::format("nudge {} {}", id, status.session_id));
    } else {
      const std::string last = study.coach->GetNudgeStatus().last_nudge_id;
      RETURN_IF_ERROR(study.coach->MarkNudgesSeen());
      Ack("seen " + (last.empty() ? std::string("-") : last));
    }
  }
}

base::Status VerifyStudy(const stdfs::path& /*data*/, const AckLines& acks) {
  struct Start {
    std::string session, mode;
  };
  std::map<uint64_t, Start> starts;  // by task id
  std::vector<uint64_t> start_order;
  // Every start tried, in order, acknowledged or not: each may have added a
  // key that pushes older ones out.
  std::map<uint64_t, size_t> attempt_index;  // by task id
  size_t attempts = 0;
  // Starts and reminders announced and never acknowledged.
  int64_t cut_short = 0;
  std::map<std::string, std::string> nudge_sessions;  // reminder id -> coach session
  std::string last_nudge_session;
  // The last reminder recorded may be the last acknowledged one or any tried
  // since; the seen one, the last acknowledged as seen or any tried since.
  std::set<std::string> may_be_last = {""};
  std::set<std::string> may_be_seen = {""};
  for (const std::vector<std::string>& line : acks) {
    if (line[0] == "try") {
      ++cut_short;
      if (line[1] == "start") attempt_index[std::stoull(line[2])] = attempts++;
      if (line[1] == "nudge") {
        may_be_last.insert(line[2]);
        may_be_seen.insert(line[2]);
      }
    } else if (line[0] == "start") {
      --cut_short;
      const uint64_t task_id = std::stoull(line[1]);
      starts[task_id] = {line[2], line[3]};
      start_order.push_back(task_id);
    } else if (line[0] == "nudge") {
      --cut_short;
      nudge_sessions[line[1]] = line[2];
      last_nudge_session = line[2];
      may_be_last = {line[1]};
    } else if (line[0] == "seen") {
      may_be_seen = {line[1] == "-" ? "" : line[1]};
    }
  }

  ASSIGN_OR_RETURN(config::Config settings, config::Load());
  Study study(0);
  ASSIGN_OR_RETURN(engine::transcript::Store * history, History(study.hub));
  std::set<std::string> named;
  // Every acknowledged start's session is whole.
  for (const auto& [task_id, start] : starts) {
    named.insert(start.session);
    ASSIGN_OR_RETURN(std::vector<engine::types::Message> rows, history->Load(start.session),
                     fmt::format("task {} session {}", task_id, start.session));
    const size_t want = start.mode == "practice" ? 3 : 0;
    if (rows.size() != want) {
      return base::Fail(fmt::format("task {} session {} has {} rows, {} written", task_id,
                                    start.session, rows.size(), want));
    }
  }
  // The newest starts are remembered under their task's key: at most
  // kAcceptedKeysKept keys are kept, and a start cut short may have taken
  // one too, so a start is sure to be kept only while fewer than that were
  // tried after it.
  for (const uint64_t task_id : start_order) {
    if (attempts - attempt_index[task_id] > services::kAcceptedKeysKept) continue;
    const std::string key = services::AcceptKeyForTask(task_id, kToday);
    auto it = settings.nudge_accepted.find(key);
    if (it == settings.nudge_accepted.end() || it->second != starts[task_id].session) {
      return base::Fail(fmt::format("task {}: key {} lost its session {}", task_id, key,
                                    starts[task_id].session));
    }
  }
  // Each acknowledged reminder is once in its coach session; the last one
  // recorded is the last acknowledged or the one cut short after it.
  std::map<std::string, std::map<std::string, int>> calls;  // session -> call id -> count
  for (const auto& [id, session] : nudge_sessions) {
    named.insert(session);
    if (!calls.contains(session)) {
      ASSIGN_OR_RETURN(std::vector<engine::types::Message> rows, history->Load(session),
                       "coach session " + session);
      for (const engine::types::Message& m : rows) {
        for (const auto& call : m.tool_calls) ++calls[session][call.id];
      }
    }
    const int copies = calls[session]["nudge_" + id.substr(2)];
    if (copies != 1) {
      return base::Fail(
          fmt::format("reminder {} is {} times in coach session {}", id, copies, session));
    }
  }
  if (!nudge_sessions.empty() && settings.nudge_session_id != last_nudge_session) {
    return base::Fail(fmt::format("coach session {:?}, {} acknowledged", settings.nudge_session_id,
                                  last_nudge_session));
  }
  if (!may_be_last.contains(settings.nudge_last_id)) {
    return base::Fail(fmt::format("last reminder {:?} is not the last acknowledged or one after",
                                  settings.nudge_last_id));
  }
  if (!may_be_seen.contains(settings.nudge_seen_id)) {
    return base::Fail(
        fmt::format("seen reminder {:?} was not acknowledged as seen", settings.nudge_seen_id));
  }
  // A start or reminder cut short may leave the session it made behind;
  // nothing else does.
  engine::transcript::SessionList sessions = history->List();
  if (sessions.error) return base::Fail(*sessions.error);
  int64_t strays = 0;
  for (const engine::transcript::SessionMeta& s : sessions.sessions) {
    if (!named.contains(s.id)) ++strays;
  }
  if (strays > cut_short) {
    return base::Fail(
        fmt::format("{} sessions nothing names, {} operations cut short", strays, cut_short));
  }
  // Starting an acknowledged task again reopens its session.
  if (!start_order.empty()) {
    const uint64_t task_id = start_order.back();
    ASSIGN_OR_RETURN(services::NudgeStart again, study.tasks->StartStudyTask(kGoal, task_id));
    if (again.mode != "resumed" || again.session_id != starts[task_id].session) {
      return base::Fail(fmt::format("task {} started again opened {} ({})", task_id,
                                    again.session_id, again.mode));
    }
  }
  return base::Ok();
}

}  // namespace desktop::crashloop
