// The study coach: for a signed-in student, a background loop asks the
// platform whether a study reminder (a nudge) is due, at most every five
// minutes and never while a chat turn runs, and delivers what is due as three
// rows in the study-coach session "学习助手", the event "agent:nudge" and,
// when the window is hidden or in the background, a system notification. The
// platform decides everything about timing; the desktop only asks.
//
// Also the bound calls around the coach: its session, opening it, its status,
// marking nudges seen, switching nudges on or off and a test notification.
//
// Threads: every public method may be called from any thread. `mu_` guards
// the loop's state; platform calls and deliveries run outside it. At most one
// loop is started at a time; a stop wakes the loop's wait at once, and a loop
// busy with a try ends right after it. The destructor stops and joins every
// loop thread.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_STUDY_COACH_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_STUDY_COACH_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/config/environment.h"
#include "clients/agent/desktop/internal/tools/platform/study_nudge.h"
#include "clients/agent/desktop/pkg/types/message.h"
#include "clients/agent/desktop/services/study/coach_clock.h"

namespace desktop::services {

class AgentService;
class Dispatcher;
class Notifier;

inline constexpr char kCoachSessionTitle[] = "学习助手";
inline constexpr char kNudgeEvent[] = "agent:nudge";
inline constexpr char kTestNotificationTitle[] = "学习提醒（测试）";
inline constexpr char kTestNotificationBody[] =
    "如果你看到这条通知，提醒通道是通的。真正的提醒会告诉你今天先做哪一件。";

// The platform's study calls with the sign-in bound in.
struct StudyPlatform {
  std::function<base::Result<tools::StudyNudgeProbe>(base::json::Object payload)> probe;
  std::function<base::Status(const std::string& nudge_id, const std::string& response)> respond;
  std::function<base::Result<tools::StudyTask>(uint64_t goal_id, uint64_t task_id)> task;
  std::function<base::Result<tools::TaskPractice>(const tools::StudyTask& task)> practice;
  std::function<base::Result<std::string>(uint64_t task_id)> confirm;
  std::function<base::Status(uint64_t drill_id, int64_t idx, const std::string& vote,
                             const std::string& reason)>
      flag;
};
StudyPlatform PlatformStudyCalls(const tools::CredentialsFunc& creds);

struct NudgeStatus {
  bool enabled = true;
  std::string session_id;
  std::string last_nudge_id;
  bool unread = false;
  std::string last_suppressed;
};
base::json::Value ToJson(const NudgeStatus& status);

struct StudyCoachOptions {
  // Where the settings file is.
  config::Environment settings = config::Environment::System();
  // The platform calls; over the hub's stored credentials when unset.
  std::optional<StudyPlatform> platform;
  // The clock and the waits; the system's when null.
  std::shared_ptr<CoachClock> clock;
  std::chrono::nanoseconds first_wait = std::chrono::seconds(60);
  std::chrono::nanoseconds period = std::chrono::seconds(900);
  // The least time between two probes, across loop restarts.
  std::chrono::nanoseconds probe_limit = std::chrono::seconds(300);
  // Whether a stored session's chat turn runs; the hub's list when unset.
  std::function<bool()> runs_active;
  // Receives each log line; base::log when empty.
  std::function<void(std::string_view line)> log;
};

class StudyCoach {
 public:
  StudyCoach(AgentService& hub, Notifier& notifier, StudyCoachOptions options = {});
  ~StudyCoach();
  StudyCoach(const StudyCoach&) = delete;
  StudyCoach& operator=(const StudyCoach&) = delete;

  // Starts the loop for a signed-in student once the application is set:
  // 60 seconds, then a try every 15 minutes.
  void StartNudgeLoop();
  void StopNudgeLoop();

  base::Status RespondStudyNudge(const std::string& nudge_id, const std::string& response);
  // Empty on failure.
  std::string NudgeSessionID();
  void OpenStudyCoach();
  NudgeStatus GetNudgeStatus();
  base::Status MarkNudgesSeen();
  base::Status SetNudgeEnabled(bool enabled);
  base::Status TestStudyNotification();

  // One try of the loop (the checks, the probe and the delivery).
  void TryNudge();
  // The study-coach session, found again or made; its title kept.
  base::Result<std::string> CoachSessionID();
  // Writes rows into a session: through its live agent when it has one
  // (waiting for a running turn to end), else straight into the transcript
  // store. Returns the rows as written.
  base::Result<std::vector<types::Message>> AppendSessionRows(
      const std::string& session_id, const std::vector<types::Message>& rows);

  const StudyPlatform& platform() const { return platform_; }
  const config::Environment& settings() const { return options_.settings; }
  void Log(std::string_view line) const;
  // Loop threads that have not ended yet.
  size_t RunningLoops();
  // Blocks until no loop thread is left or `timeout` passes.
  bool WaitForLoopsEnded(std::chrono::milliseconds timeout);

 private:
  bool NudgeEnabled();
  bool NudgeLoopAllowed();
  std::string Token();
  bool NudgeApplied(const std::string& nudge_id);
  base::Status ProbeAndDeliver();
  base::Status DeliverNudge(const tools::StudyNudgeProbe& probe);
  void RenameFeedIfStale(const std::string& session_id);
  void SyncFeedSessionTitle();
  void Loop(const std::shared_ptr<StopSignal>& stop);

  AgentService& hub_;
  Notifier& notifier_;
  StudyCoachOptions options_;
  StudyPlatform platform_;
  std::shared_ptr<CoachClock> clock_;

  std::mutex mu_;  // guards the loop state below
  bool started_ = false;
  std::shared_ptr<StopSignal> stop_;
  CoachTime last_probe_at_{};  // zero: never
  std::string last_suppressed_;
  struct LoopThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::vector<LoopThread> threads_;
  size_t running_loops_ = 0;
  std::condition_variable loops_cv_;

  // Serialises finding or making the coach session, so two callers at once
  // never make two.
  std::mutex session_mu_;
};

// The coach's page calls under "AgentService".
void RegisterStudyCoach(Dispatcher& dispatcher, StudyCoach& coach);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_STUDY_COACH_H_
