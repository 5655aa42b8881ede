/*
 * Polls the platform for study nudges on a background thread and delivers new ones into a
 * dedicated coach session. A try passes its gates, probes, compares the nudge id with the saved
 * one, appends three rows to the session, saves the ids, emits an event and may send a
 * notification. mu_ guards the loop state, the last probe time and the last suppression reason,
 * while session_mu_ serialises finding or creating the session. The settings file carries the ids
 * across restarts, and the calls registered at the end work on this same state.
 */
#include "clients/agent/desktop/services/study/study_coach.h"

#include <fmt/core.h>

#include <utility>

#include "base/log/log.h"
#include "base/text/rfc3339.h"
#include "base/text/trim.h"
#include "clients/agent/desktop/internal/agent/convert.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/internal/role/role.h"
#include "clients/agent/desktop/internal/tools/platform/drill_tools.h"
#include "clients/agent/desktop/internal/tools/platform/learning_tools.h"
#include "clients/agent/desktop/services/bridge/bound_args.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "clients/agent/desktop/services/study/notifier.h"
#include "clients/agent/desktop/services/study/settings_write.h"

namespace desktop::services {

using base::json::Object;
using base::json::Value;

// Every closure keeps its own copy of the credentials function, not of the credentials, so the
// table outlives the argument and no token is fixed when it is built.
StudyPlatform PlatformStudyCalls(const tools::CredentialsFunc& creds) {
  StudyPlatform p;
  p.probe = [creds](Object payload) { return tools::ProbeStudyNudge(creds, std::move(payload)); };
  p.respond = [creds](const std::string& id, const std::string& response) {
    return tools::RespondStudyNudge(creds, id, response);
  };
  p.task = [creds](uint64_t goal, uint64_t task) {
    return tools::FetchStudyTask(creds, goal, task);
  };
  p.practice = [creds](const tools::StudyTask& task) {
    return tools::StartPracticeForTask(creds, &task);
  };
  p.confirm = [creds](uint64_t task) { return tools::ConfirmTaskComplete(creds, task); };
  p.flag = [creds](uint64_t drill, int64_t idx, const std::string& vote,
                   const std::string& reason) {
    return tools::FlagDrillItem(creds, drill, idx, vote, reason);
  };
  return p;
}

Value ToJson(const NudgeStatus& s) {
  return Value(Object{{"enabled", Value(s.enabled)},
                      {"sessionId", Value(s.session_id)},
                      {"lastNudgeId", Value(s.last_nudge_id)},
                      {"unread", Value(s.unread)},
                      {"lastSuppressed", Value(s.last_suppressed)}});
}

namespace {

// Asks the hub again on each call, so a changed token or server takes effect without rebuilding
// anything. The hub is held by reference and must outlive the function.
tools::CredentialsFunc HubCredentials(AgentService& hub) {
  return [&hub] {
    BackendCredentials creds = hub.Credentials();
    auto& url = creds.server_url;
    auto& token = creds.token;
    return tools::PlatformCredentials{std::move(url), std::move(token)};
  };
}

// The three rows of a delivered nudge: a study_nudge call, its result (the
// platform's reply as received) and the spoken text.
std::vector<types::Message> NudgeMessages(const tools::StudyNudgeProbe& probe) {
  std::string id = probe.result.nudge_id;
  std::string_view suffix = id;
  // Nudge n_7 gets the call id nudge_7; an id without the prefix is used whole, so abc gives
  // nudge_abc.
  if (suffix.starts_with("n_")) suffix.remove_prefix(2);
  std::string call_id = "nudge_" + std::string(suffix);
  types::Message call;
  call.role = types::kRoleAssistant;
  call.tool_calls.push_back(types::ToolCall{call_id, "study_nudge", "{}"});
  types::Message result;
  result.role = types::kRoleTool;
  result.content = probe.raw;
  // Must equal the id of the call above, since that is how a tool result is matched to its call.
  result.tool_call_id = call_id;
  types::Message spoken;
  spoken.role = types::kRoleAssistant;
  spoken.content = probe.result.spoken;
  return {std::move(call), std::move(result), std::move(spoken)};
}

}  // namespace

// The initialisers read options_, not the moved-from parameter, so options_ has to be declared
// ahead of platform_ and clock_.
StudyCoach::StudyCoach(AgentService& hub, Notifier& notifier, StudyCoachOptions options)
    : hub_(hub),
      notifier_(notifier),
      options_(std::move(options)),
      platform_(options_.platform ? *options_.platform : PlatformStudyCalls(HubCredentials(hub))),
      clock_(options_.clock ? options_.clock : std::make_shared<SystemCoachClock>()) {
  if (!options_.runs_active)
    options_.runs_active = [&hub] { return !hub.RunningSessionIDs().empty(); };
}

StudyCoach::~StudyCoach() {
  StopNudgeLoop();
  std::vector<LoopThread> threads;
  {
    // The threads are taken out under mu_ but joined without it: an ending loop locks mu_ to count
    // itself out, and joining with the lock held would deadlock.
    std::lock_guard lock(mu_);
    threads.swap(threads_);
  }
  for (LoopThread& t : threads) t.thread.join();
}

void StudyCoach::Log(std::string_view line) const {
  if (options_.log) {
    options_.log(line);
  } else {
    base::log::Infof("{}", line);
  }
}

// A token made only of blanks becomes empty and so counts as none.
std::string StudyCoach::Token() {
  return std::string(base::text::TrimSpace(hub_.Credentials().token));
}

bool StudyCoach::NudgeLoopAllowed() {
  return hub_.CurrentRole() == role::kStudent && !Token().empty();
}

// Nudges are on unless the settings say otherwise: an unreadable file and an unset value both give
// true.
bool StudyCoach::NudgeEnabled() {
  auto c = config::Load(options_.settings);
  if (!c.has_value()) return true;
  return c->nudge_enabled.value_or(true);
}

// Tells whether a nudge needs no delivery. An empty id counts as applied, so a nudge without one
// is skipped; unreadable settings count as not applied, so the nudge is delivered.
bool StudyCoach::NudgeApplied(const std::string& nudge_id) {
  if (nudge_id.empty()) return true;
  auto c = config::Load(options_.settings);
  if (!c.has_value()) return false;
  return c->nudge_last_id == nudge_id;
}

// ---- The loop --------------------------------------------------------------

void StudyCoach::StartNudgeLoop() {
  // started_ stays false on this path, so a later call can still start the loop once there is an
  // app, a student role and a token.
  if (!hub_.HasApp() || !NudgeLoopAllowed()) return;
  SyncFeedSessionTitle();
  std::vector<LoopThread> ended;
  {
    std::lock_guard lock(mu_);
    if (started_) return;
    started_ = true;
    // Each loop has its own signal. A stopped loop may still be finishing a try when the next one
    // starts, and with a shared signal the two could not be told apart.
    stop_ = std::make_shared<StopSignal>();
    // Threads of earlier loops that have ended are joined here, outside mu_.
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->ended->load()) {
        ended.push_back(std::move(*it));
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
    auto flag = std::make_shared<std::atomic<bool>>(false);
    ++running_loops_;
    // The signal is captured by value because StopNudgeLoop moves stop_ away while the loop still
    // waits on it.
    threads_.push_back(LoopThread{std::thread([this, stop = stop_, flag] {
                                    Loop(stop);
                                    {
                                      std::lock_guard l(mu_);
                                      --running_loops_;
                                      // Set during the thread's last hold of mu_, so whoever sees
                                      // it under the lock can join with only the notification left
                                      // to run.
                                      flag->store(true);
                                    }
                                    loops_cv_.notify_all();
                                  }),
                                  flag});
  }
  for (LoopThread& t : ended) t.thread.join();
}

void StudyCoach::StopNudgeLoop() {
  std::shared_ptr<StopSignal> stop;
  {
    std::lock_guard lock(mu_);
    if (!started_) return;
    // Taking the signal and clearing started_ together makes a second stop do nothing and lets a
    // new loop start at once.
    stop = std::move(stop_);
    started_ = false;
  }
  // This does not wait for the thread; a try already under way runs on. WaitForLoopsEnded and the
  // destructor do the waiting.
  stop->Fire();
}

void StudyCoach::Loop(const std::shared_ptr<StopSignal>& stop) {
  // A true result means the signal fired and the loop ends; false means the time has passed and a
  // try is due.
  if (clock_->Wait(options_.first_wait, *stop)) return;
  TryNudge();
  while (!clock_->Wait(options_.period, *stop)) TryNudge();
}

// Counts loops that have not finished, so a stop followed quickly by a start can give 2 while the
// old loop completes its try.
size_t StudyCoach::RunningLoops() {
  std::lock_guard lock(mu_);
  return running_loops_;
}

bool StudyCoach::WaitForLoopsEnded(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return loops_cv_.wait_for(lock, timeout, [&] { return running_loops_ == 0; });
}

void StudyCoach::TryNudge() {
  // A failed try is logged and goes no further, so the loop carries on with the next period.
  if (auto s = ProbeAndDeliver(); !s.has_value())
    Log(fmt::format("study nudge: {}", s.error().message()));
}

base::Status StudyCoach::ProbeAndDeliver() {
  // The setting is read from the file on each try, so turning nudges off also holds for a loop
  // that is still finishing.
  if (Token().empty() || !NudgeEnabled()) return base::Ok();
  // Nothing is stamped while a turn runs, so the next try probes.
  if (options_.runs_active()) return base::Ok();
  CoachTime now = clock_->Now();
  {
    std::lock_guard lock(mu_);
    // A default time means no probe yet and passes. Otherwise, with a limit of 10 minutes, a try 4
    // minutes after the last probe is dropped and one exactly 10 minutes after it goes ahead.
    if (last_probe_at_ != CoachTime{} && now - last_probe_at_ < options_.probe_limit)
      return base::Ok();
    // Stamped before probing: a failed probe counts too.
    last_probe_at_ = now;
  }
  Object payload{{"clientNow", Value(base::text::FormatRfc3339Local(
                                   std::chrono::time_point_cast<std::chrono::nanoseconds>(now)))},
                 {"surface", Value("desktop")},
                 {"activity", Value("idle")}};
  // mu_ is free during the platform call, so GetNudgeStatus can answer meanwhile.
  base::Result<tools::StudyNudgeProbe> probe = platform_.probe(std::move(payload));
  if (!probe.has_value()) {
    Log(fmt::format("study nudge: probe failed: {}", probe.error().message()));
    return base::Ok();
  }
  const tools::StudyNudgeResult& result = probe->result;
  if (!result.due) {
    bool changed = false;
    {
      std::lock_guard lock(mu_);
      // Comparing with the stored reason keeps a long silence to one log line instead of one per
      // probe.
      changed = result.suppressed_reason != last_suppressed_;
      last_suppressed_ = result.suppressed_reason;
    }
    if (changed) Log(fmt::format("study nudge: silent ({})", result.suppressed_reason));
    return base::Ok();
  }
  if (NudgeApplied(result.nudge_id)) return base::Ok();
  {
    // With the old reason gone, the status stops showing it and the same reason is logged again if
    // it returns.
    std::lock_guard lock(mu_);
    last_suppressed_.clear();
  }
  return DeliverNudge(*probe);
}

base::Status StudyCoach::DeliverNudge(const tools::StudyNudgeProbe& probe) {
  const tools::StudyNudgeResult& result = probe.result;
  // The rows are stored before the nudge id is saved. If either step here fails, the nudge stays
  // unmarked and a later probe can deliver it.
  ASSIGN_OR_RETURN(std::string session_id, CoachSessionID());
  ASSIGN_OR_RETURN(std::vector<types::Message> messages,
                   AppendSessionRows(session_id, NudgeMessages(probe)));
  // One write stores both ids, so the saved nudge belongs to the saved session. An error here does
  // not stop the delivery, as the rows are already in the transcript.
  SettingsWrite w = WriteSettings(options_.settings, [&](config::Config& c) {
    c.nudge_last_id = result.nudge_id;
    c.nudge_session_id = session_id;
    return true;
  });
  if (w.loaded && !w.status.has_value())
    Log(fmt::format("study nudge: persist last id: {}", w.status.error().message()));
  hub_.Emit(kNudgeEvent, Value(Object{{"sessionId", Value(session_id)},
                                      {"nudgeId", Value(result.nudge_id)},
                                      {"headline", Value(result.headline)},
                                      {"messages", types::ToJson(messages)}}));
  // The event above goes out in either case; a notification is added only for a hidden or
  // unfocused window, and its failure does not undo the delivery.
  if (notifier_.ShouldNotify()) {
    if (auto s =
            notifier_.NotifyStudyNudge(result.headline, result.spoken, result.nudge_id, session_id);
        !s.has_value())
      Log(fmt::format("study nudge: notification failed: {}", s.error().message()));
  }
  return base::Ok();
}

base::Result<std::vector<types::Message>> StudyCoach::AppendSessionRows(
    const std::string& session_id, const std::vector<types::Message>& rows) {
  // A live agent has to receive the rows itself, because rows written straight to the store would
  // be absent from its own message history.
  if (std::shared_ptr<agent::BaseAgent> live = hub_.AgentFor(session_id)) {
    // The agent's add hook stores each row in the transcript.
    live->AddMessagesBetweenTurns(rows);
    return rows;
  }
  auto store = hub_.MainTranscript();
  if (!store.has_value()) {
    return base::Fail(base::Error::Wrap("transcript store unavailable", store.error()));
  }
  RETURN_IF_ERROR((*store)->Push(session_id, agent::ToOrvaneMessages(rows)), "store coach rows");
  // DeliverNudge saves the nudge id after this returns, so a failed flush must surface first.
  RETURN_IF_ERROR((*store)->Flush(), "store coach rows");
  return rows;
}

// ---- The coach session -----------------------------------------------------

base::Result<std::string> StudyCoach::CoachSessionID() {
  // Held across lookup and creation, since two callers that both found no session would otherwise
  // each create one.
  std::lock_guard lock(session_mu_);
  auto c = config::Load(options_.settings);
  std::string known = c.has_value() ? c->nudge_session_id : "";
  auto store = hub_.MainTranscript();
  if (!store.has_value()) {
    return base::Fail(base::Error::Wrap("transcript store unavailable", store.error()));
  }
  // A saved id whose session no longer loads is treated like no id, and a new session takes its
  // place.
  if (!known.empty() && (*store)->LoadMeta(known).has_value()) {
    RenameFeedIfStale(known);
    return known;
  }
  engine::transcript::SessionMeta meta = (*store)->NewSession(kCoachSessionTitle);
  RETURN_IF_ERROR((*store)->Create(meta), "create nudge session");
  SettingsWrite w = WriteSettings(options_.settings, [&](config::Config& cfg) {
    cfg.nudge_session_id = meta.id;
    return true;
  });
  // A failed save is only logged; the session exists, so the caller can still use its id.
  if (!w.status.has_value())
    Log(fmt::format("study nudge: persist session id: {}", w.status.error().message()));
  return meta.id;
}

// Best effort: failures never reach the caller, and reading the title first avoids a write when it
// is already current.
void StudyCoach::RenameFeedIfStale(const std::string& session_id) {
  if (session_id.empty()) return;
  auto store = hub_.MainTranscript();
  if (!store.has_value()) return;
  auto meta = (*store)->LoadMeta(session_id);
  if (!meta.has_value() || meta->title == kCoachSessionTitle) return;
  if (auto s = (*store)->Rename(session_id, kCoachSessionTitle); !s.has_value())
    Log(fmt::format("study nudge: rename feed session: {}", s.error().message()));
}

// Unlike CoachSessionID, this touches only a session that is already saved and never creates one.
void StudyCoach::SyncFeedSessionTitle() {
  auto c = config::Load(options_.settings);
  if (c.has_value() && !c->nudge_session_id.empty()) RenameFeedIfStale(c->nudge_session_id);
}

// ---- Bound calls -----------------------------------------------------------

base::Status StudyCoach::RespondStudyNudge(const std::string& nudge_id,
                                           const std::string& response) {
  return platform_.respond(nudge_id, response);
}

// Asking for the id may create the session and write the settings; a failure gives an empty
// string.
std::string StudyCoach::NudgeSessionID() {
  auto id = CoachSessionID();
  return id.has_value() ? *id : "";
}

void StudyCoach::OpenStudyCoach() {
  auto id = CoachSessionID();
  if (!id.has_value() || id->empty()) return;
  hub_.Emit(kNudgeOpenEvent, Value(Object{{"sessionId", Value(*id)}}));
}

NudgeStatus StudyCoach::GetNudgeStatus() {
  NudgeStatus status;
  {
    std::lock_guard lock(mu_);
    status.last_suppressed = last_suppressed_;
  }
  if (auto c = config::Load(options_.settings); c.has_value()) {
    status.session_id = c->nudge_session_id;
    status.last_nudge_id = c->nudge_last_id;
    // With last id n_8 and seen id n_7 there is something unread, until MarkNudgesSeen copies n_8
    // over. An empty last id means nothing was delivered, so nothing is unread.
    status.unread = !c->nudge_last_id.empty() && c->nudge_last_id != c->nudge_seen_id;
  }
  status.enabled = NudgeEnabled();
  return status;
}

base::Status StudyCoach::MarkNudgesSeen() {
  SettingsWrite w = WriteSettings(options_.settings, [](config::Config& c) {
    // Declining the write comes back as loaded without an error, so repeated calls succeed and
    // leave the file alone.
    if (c.nudge_seen_id == c.nudge_last_id) return false;
    c.nudge_seen_id = c.nudge_last_id;
    return true;
  });
  if (!w.loaded) return base::Fail(base::Error::Wrap("load config", w.status.error()));
  return w.status;
}

base::Status StudyCoach::SetNudgeEnabled(bool enabled) {
  SettingsWrite w = WriteSettings(options_.settings, [&](config::Config& c) {
    c.nudge_enabled = enabled;
    return true;
  });
  if (!w.loaded) return base::Fail(base::Error::Wrap("load config", w.status.error()));
  // The loop is started or stopped only after the setting is saved; on a failed write it stays as
  // it was.
  RETURN_IF_ERROR(w.status);
  if (enabled) {
    {
      std::lock_guard lock(mu_);
      // Forgetting the last probe lets the next try through the rate limit, also when a loop is
      // already running and the start below does nothing.
      last_probe_at_ = CoachTime{};
    }
    StartNudgeLoop();
  } else {
    StopNudgeLoop();
  }
  return base::Ok();
}

base::Status StudyCoach::TestStudyNotification() {
  // A missing session does not prevent the notification; a click on it then only brings the window
  // back. ShouldNotify is not asked, so it is sent even while the window has focus.
  auto id = CoachSessionID();
  return notifier_.NotifyStudyNudge(kTestNotificationTitle, kTestNotificationBody,
                                    "test-" + notifier_.ShortStamp(), id.has_value() ? *id : "");
}

void RegisterStudyCoach(Dispatcher& d, StudyCoach& coach) {
  const std::string s = kAgentServiceName;
  using base::json::Array;
  d.Register(s, "GetNudgeStatus", 0, [&coach](const Array&) -> base::Result<Value> {
    return ToJson(coach.GetNudgeStatus());
  });
  d.Register(s, "RespondStudyNudge", 2, [&coach](const Array& a) -> base::Result<Value> {
    // The types are checked before AsString is called; indexing relies on the argument count of 2
    // given at registration.
    if (!a[0].is_string() || !a[1].is_string()) return base::Fail("arguments must be strings");
    RETURN_IF_ERROR(coach.RespondStudyNudge(a[0].AsString(), a[1].AsString()));
    return Value(nullptr);
  });
  d.Register(s, "OpenStudyCoach", 0, [&coach](const Array&) -> base::Result<Value> {
    coach.OpenStudyCoach();
    return Value(nullptr);
  });
  d.Register(s, "SetNudgeEnabled", 1, [&coach](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(bool enabled, bound::Flag(a, 0));
    return bound::Done(coach.SetNudgeEnabled(enabled));
  });
  d.Register(s, "TestStudyNotification", 0, [&coach](const Array&) -> base::Result<Value> {
    RETURN_IF_ERROR(coach.TestStudyNotification());
    return Value(nullptr);
  });
}

}  // namespace desktop::services
