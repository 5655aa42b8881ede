/*
 * Drives the coach end to end against a loopback platform server, with time moved by hand. A test
 * scripts the server's replies, builds the coach with Coach(), then either runs the real loop
 * thread or calls a try directly, and reads the outcome back from the server's requests, the saved
 * settings, the transcript store, the emitted events and the log. Loop tests must wait for the
 * loop to be asleep before they move the clock, since its deadlines are counted from the clock's
 * current time. A second fixture gives the hub real agents, to cover rows and probes that meet a
 * running chat turn.
 */
#include "clients/agent/desktop/services/study/study_coach.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/text/rfc3339.h"
#include "base/window/fake_autostart.h"
#include "clients/agent/desktop/services/app/autostart_service.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/study/study_fixture_test.h"
#include "engine/provider/openai/test_events.h"

namespace desktop::services {
namespace {

using namespace std::chrono_literals;
using base::testing::Reply;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kProbe[] = "/api/v1/nudge/probe";

// Pastes the arguments in without escaping, so they must hold no quotes or backslashes. The
// delivery test compares a stored row with this exact text, so key order and spacing matter too.
std::string Due(const std::string& id, const std::string& headline = "先做第三章",
                const std::string& spoken = "今天先把第三章的 10 道题做完。") {
  return R"({"due":true,"nudgeId":")" + id + R"(","kind":"task_due","headline":")" + headline +
         R"(","spoken":")" + spoken + R"(","task":{"id":7,"title":"第三章"}})";
}
std::string Silent(const std::string& reason) {
  return R"({"due":false,"suppressedReason":")" + reason + R"("})";
}

class StudyCoachTest : public StudyFixture {
 protected:
  // A try with the probe limit out of the way.
  void TryNow() {
    // One second more than the default probe limit of 300 seconds. It is also longer than the
    // loop's first wait of 60 seconds, so use this with no loop waiting, or the loop may make a
    // try of its own.
    clock_->Advance(301s);
    coach_->TryNudge();
  }
  // Counts what reached the server, so a try that was skipped before its request leaves the number
  // as it was.
  size_t Probes() { return server_.requests(kProbe).size(); }
};

TEST_F(StudyCoachTest, LoopProbesAfterAMinuteThenEveryQuarterHour) {
  server_.On(kProbe, Envelope(Silent("quiet_hours")));
  StudyCoach& coach = Coach();
  coach.StartNudgeLoop();
  // The argument is the deadline of the sleeping loop, 10:01:00 here. Moving the clock before the
  // loop sleeps would shift that deadline.
  ASSERT_TRUE(clock_->WaitForSleeper(T(60)));
  clock_->Advance(59s);
  EXPECT_EQ(Probes(), 0u);
  clock_->Advance(1s);
  // The next sleep begins only when the try is over, so waiting for it also makes the probe count
  // below steady.
  ASSERT_TRUE(clock_->WaitForSleeper(T(60 + 900))) << "the period starts after the first try";
  ASSERT_EQ(Probes(), 1u);
  // Brings the clock to T(959), one second short of the deadline at T(960).
  clock_->Advance(899s);
  EXPECT_EQ(Probes(), 1u);
  clock_->Advance(1s);
  ASSERT_TRUE(clock_->WaitForSleeper(T(60 + 1800)));
  EXPECT_EQ(Probes(), 2u);

  auto request = server_.requests(kProbe)[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.Header("Authorization"), "Bearer tok");
  auto body = base::json::Parse(request.body);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->Find("surface")->AsString(), "desktop");
  EXPECT_EQ(body->Find("activity")->AsString(), "idle");
  auto sent_at = base::text::ParseRfc3339(body->Find("clientNow")->AsString());
  ASSERT_TRUE(sent_at.has_value());
  // The clock read T(60) at the first try, so equality shows that clientNow is taken from the
  // coach's clock and not from the system's.
  EXPECT_EQ(std::chrono::system_clock::time_point(*sent_at), T(60));
  // Both probes were answered with the same reason, yet only the first one is logged.
  EXPECT_EQ(LogCount("study nudge: silent (quiet_hours)"), 1u);
}

// The clock is never moved, so the 60-second wait can't run out and only the stop can end the
// thread. The 20 seconds are real time, an upper bound for a slow machine.
TEST_F(StudyCoachTest, StopEndsTheLoopThreadAtOnce) {
  Coach().StartNudgeLoop();
  ASSERT_TRUE(clock_->WaitForSleeper(T(60)));
  EXPECT_EQ(coach_->RunningLoops(), 1u);
  coach_->StopNudgeLoop();
  EXPECT_TRUE(coach_->WaitForLoopsEnded(20s)) << "the wait is cut short by the stop";
  EXPECT_EQ(Probes(), 0u);
}

TEST_F(StudyCoachTest, ConcurrentStartsAndStopsRunOneLoopAtMost) {
  server_.On(kProbe, Envelope(Silent("all_done")));
  StudyCoach& coach = Coach();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Each thread alternates between the two calls, and neighbouring threads begin with
        // opposite ones, so starts and stops overlap: 200 of each in total.
        if ((i + t) % 2 == 0) {
          coach.StartNudgeLoop();
        } else {
          coach.StopNudgeLoop();
        }
      }
    });
  for (auto& t : threads) t.join();
  // Which call came last in the threads is open, so a loop may or may not be running here. The
  // first start settles that, and the second must change nothing.
  coach.StartNudgeLoop();
  coach.StartNudgeLoop();
  // Every stopped loop ends; the one started stays.
  for (int i = 0; i < 2000 && coach.RunningLoops() > 1; ++i) std::this_thread::sleep_for(5ms);
  // A stopped loop's thread may take a moment to end, hence the polling above, for about ten
  // seconds at most.
  EXPECT_EQ(coach.RunningLoops(), 1u);
  ASSERT_TRUE(clock_->WaitForSleeper(T(60)));
  // With the clock unmoved, a second loop would sleep until the same T(60). The wait above could
  // not tell one loop from two, but the number of sleepers can.
  EXPECT_EQ(clock_->sleepers(), 1u);
  coach.StopNudgeLoop();
  EXPECT_TRUE(coach.WaitForLoopsEnded(20s));
}

// The role and the token are checked in the start call itself, so the thread count can be read
// right after it, without waiting.
TEST_F(StudyCoachTest, NoLoopWithoutAppTokenOrStudentRole) {
  StudyCoach& coach = Coach();
  hub_->SetRole("teacher");
  coach.StartNudgeLoop();
  EXPECT_EQ(coach.RunningLoops(), 0u);
  ASSERT_THAT(coach.SetNudgeEnabled(true), base::testing::IsOk());
  EXPECT_EQ(Settings().nudge_enabled, std::optional<bool>(true)) << "the switch is saved";
  EXPECT_EQ(coach.RunningLoops(), 0u) << "but a teacher gets no loop";

  hub_->SetRole("student");
  // The role is a student's again by now, which leaves the token of two spaces as the one thing
  // that stops the loop.
  hub_->SetBackendCredentials(server_.Url(), "  ");
  coach.StartNudgeLoop();
  EXPECT_EQ(coach.RunningLoops(), 0u) << "a blank token";
  // A try makes the same checks by itself, so calling it without a loop doesn't get round them.
  coach.TryNudge();
  EXPECT_EQ(Probes(), 0u);
}

// The clock stands still between the two tries. Had the skipped one recorded a probe time, the
// second would fall within the 300-second limit and send nothing.
TEST_F(StudyCoachTest, ARunningTurnSkipsTheTryWithoutStamping) {
  std::atomic<bool> running{true};
  StudyCoachOptions options;
  options.runs_active = [&] { return running.load(); };
  server_.On(kProbe, Envelope(Silent("all_done")));
  StudyCoach& coach = Coach(std::move(options));
  coach.TryNudge();
  EXPECT_EQ(Probes(), 0u);
  running = false;
  coach.TryNudge();
  EXPECT_EQ(Probes(), 1u) << "nothing was stamped by the skipped try";
}

// The first probe goes out at T(60). The restarted loop ticks at T(120), only 60 seconds later,
// and must not probe, because the time of the last probe outlives the loop. After nudges are
// switched off and on, the tick at T(180) is still only 120 seconds after that probe, so a second
// request proves that the stored time was cleared.
TEST_F(StudyCoachTest, ProbeLimitSpansRestartsUntilNudgesAreSwitchedOn) {
  server_.On(kProbe, Envelope(Silent("all_done")));
  StudyCoach& coach = Coach();
  coach.StartNudgeLoop();
  ASSERT_TRUE(clock_->WaitForSleeper(T(60)));
  clock_->Advance(60s);
  ASSERT_TRUE(clock_->WaitForSleeper(T(960)));
  EXPECT_EQ(Probes(), 1u);
  coach.StopNudgeLoop();
  coach.StartNudgeLoop();
  ASSERT_TRUE(clock_->WaitForSleeper(T(120)));
  clock_->Advance(60s);
  // Sleeping until T(1020) means that the tick at T(120) is over, so the unchanged count is not
  // just an early reading.
  ASSERT_TRUE(clock_->WaitForSleeper(T(120 + 900)));
  EXPECT_EQ(Probes(), 1u) << "two ticks within five minutes make one probe";

  ASSERT_THAT(coach.SetNudgeEnabled(false), base::testing::IsOk());
  EXPECT_EQ(Settings().nudge_enabled, std::optional<bool>(false));
  coach.TryNudge();
  EXPECT_EQ(Probes(), 1u) << "switched off";
  ASSERT_THAT(coach.SetNudgeEnabled(true), base::testing::IsOk());
  // Switching on started a new loop by itself, whose first wait runs from T(120).
  ASSERT_TRUE(clock_->WaitForSleeper(T(180)));
  clock_->Advance(60s);
  ASSERT_TRUE(clock_->WaitForSleeper(T(180 + 900)));
  EXPECT_EQ(Probes(), 2u) << "switching on clears the limit";
}

// The five tries get quiet_hours twice, daily_limit, a failure and daily_limit again. The second
// is a repeat and isn't logged. Neither is the fifth, because the failure in between doesn't make
// the coach forget the last reason.
TEST_F(StudyCoachTest, SilentReasonsAndProbeFailuresAreLoggedOnce) {
  server_.On(kProbe,
             std::vector<Reply>{Envelope(Silent("quiet_hours")), Envelope(Silent("quiet_hours")),
                                Envelope(Silent("daily_limit")),
                                Reply::Json(R"({"code":500,"message":"down"})", 500),
                                Envelope(Silent("daily_limit"))});
  Coach();
  for (int i = 0; i < 5; ++i) TryNow();
  EXPECT_THAT(Log(),
              ElementsAre("study nudge: silent (quiet_hours)", "study nudge: silent (daily_limit)",
                          "study nudge: probe failed: down"));
  EXPECT_EQ(coach_->GetNudgeStatus().last_suppressed, "daily_limit");
  EXPECT_THAT(emitter_->names(), IsEmpty());
}

TEST_F(StudyCoachTest, DeliveryWritesThreeRowsOnceAndAnnouncesThem) {
  base::window::FakeNotifications service;
  base::window::FakeApplication app;
  auto window = std::make_shared<base::window::FakeWindow>(base::window::WindowOptions{});
  window->Hide();
  notifier_->AttachNotifier(&service, &app, window);
  // This reply serves both probes of the test, so the second try is offered the nudge that was
  // already delivered.
  server_.On(kProbe, Envelope(Due("n_42")));
  Coach();
  TryNow();

  config::Config c = Settings();
  ASSERT_FALSE(c.nudge_session_id.empty());
  EXPECT_EQ(c.nudge_last_id, "n_42");
  auto meta = Store().LoadMeta(c.nudge_session_id);
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->title, "学习助手");
  std::vector<types::Message> rows = Rows(c.nudge_session_id);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].role, "assistant");
  EXPECT_EQ(rows[0].content, "");
  // The three rows read like a finished tool call: an empty assistant row that carries the call, a
  // tool row that answers it under the same id, and the spoken text. The id is "nudge_" plus the
  // nudge's id without its "n_", so n_42 gives nudge_42.
  EXPECT_THAT(rows[0].tool_calls, ElementsAre(types::ToolCall{"nudge_42", "study_nudge", "{}"}));
  EXPECT_EQ(rows[1].role, "tool");
  EXPECT_EQ(rows[1].tool_call_id, "nudge_42");
  EXPECT_EQ(rows[1].content, Due("n_42")) << "the platform's data as received";
  EXPECT_EQ(rows[2].role, "assistant");
  EXPECT_EQ(rows[2].content, "今天先把第三章的 10 道题做完。");

  auto events = emitter_->events();
  ASSERT_EQ(events.size(), 1u);
  const auto& event = events[0];
  EXPECT_EQ(event.name, "agent:nudge");
  EXPECT_EQ(event.payload.Find("sessionId")->AsString(), c.nudge_session_id);
  EXPECT_EQ(event.payload.Find("nudgeId")->AsString(), "n_42");
  EXPECT_EQ(event.payload.Find("headline")->AsString(), "先做第三章");
  // Rows() blanks db_seq and created_at, so the event must serialise exactly like rows in which
  // both are blank.
  EXPECT_EQ(base::json::Write(*event.payload.Find("messages")),
            base::json::Write(types::ToJson(rows)));

  auto sent = service.Sent();
  ASSERT_EQ(sent.size(), 1u) << "the window was hidden";
  EXPECT_EQ(sent[0].title, "先做第三章");
  EXPECT_EQ(sent[0].body, "今天先把第三章的 10 道题做完。");
  // A click opens the coach session.
  service.Click({sent[0].id, sent[0].data, ""});
  EXPECT_TRUE(window->IsVisible());
  ASSERT_EQ(emitter_->events().size(), 2u);
  EXPECT_EQ(emitter_->events()[1].name, "agent:nudge:open");
  EXPECT_EQ(emitter_->events()[1].payload.Find("sessionId")->AsString(), c.nudge_session_id);

  // The same nudge again: nothing at all.
  emitter_->Clear();
  // The click made the window visible. It has to be hidden again, or the missing notification
  // below could be put down to the window and not to the repeated nudge.
  window->Hide();
  TryNow();
  // The probe is still sent, because the coach learns the nudge's id only from the reply and can
  // compare it with the saved one only then.
  EXPECT_EQ(Probes(), 2u);
  EXPECT_EQ(Rows(c.nudge_session_id).size(), 3u);
  EXPECT_THAT(emitter_->names(), IsEmpty());
  EXPECT_EQ(service.Sent().size(), 1u);

  // Seen state.
  NudgeStatus status = coach_->GetNudgeStatus();
  // Unread until the seen id catches up with the last delivered id. Marking as seen saves n_42 as
  // nudge_seen_id.
  EXPECT_TRUE(status.unread);
  EXPECT_EQ(status.last_nudge_id, "n_42");
  EXPECT_EQ(status.session_id, c.nudge_session_id);
  ASSERT_THAT(coach_->MarkNudgesSeen(), base::testing::IsOk());
  EXPECT_FALSE(coach_->GetNudgeStatus().unread);
  EXPECT_EQ(Settings().nudge_seen_id, "n_42");
  EXPECT_EQ(base::json::Write(ToJson(coach_->GetNudgeStatus())),
            R"({"enabled":true,"sessionId":")" + c.nudge_session_id +
                R"(","lastNudgeId":"n_42","unread":false,"lastSuppressed":""})");
}

// One "n_" is cut, only at the very start and only in lower case: n_n_b becomes nudge_n_b, while
// xn_a and N_c stay whole. The first two cases share the call id nudge_abc but are different
// nudges. Both are delivered because repeats are recognised by the whole id.
TEST_F(StudyCoachTest, ToolCallIdDropsOnlyALeadingNPrefix) {
  struct Case {
    std::string nudge_id, call_id;
  };
  Coach();
  for (const Case& c : std::vector<Case>{{"n_abc", "nudge_abc"},
                                         {"abc", "nudge_abc"},
                                         {"xn_a", "nudge_xn_a"},
                                         {"n_n_b", "nudge_n_b"},
                                         {"N_c", "nudge_N_c"}}) {
    server_.On(kProbe, Envelope(Due(c.nudge_id)));
    TryNow();
    auto rows = Rows(Settings().nudge_session_id);
    ASSERT_GE(rows.size(), 3u) << c.nudge_id;
    // Counted from the end, since earlier cases may have left their rows in the same session.
    EXPECT_EQ(rows[rows.size() - 3].tool_calls.at(0).id, c.call_id);
    EXPECT_EQ(rows[rows.size() - 2].tool_call_id, c.call_id);
    EXPECT_EQ(Settings().nudge_last_id, c.nudge_id) << "the whole id is remembered";
  }
  EXPECT_EQ(emitter_->names().size(), 5u);
}

TEST_F(StudyCoachTest, CoachSessionIsRenamedBackOrReplaced) {
  StudyCoach& coach = Coach();
  std::string first = coach.NudgeSessionID();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(Settings().nudge_session_id, first);
  EXPECT_EQ(coach.NudgeSessionID(), first);

  ASSERT_THAT(Store().Rename(first, "my notes"), base::testing::IsOk());
  coach.StartNudgeLoop();
  // Read straight after the call, so the title must be restored before StartNudgeLoop returns and
  // not at the first try.
  EXPECT_EQ(Store().LoadMeta(first)->title, "学习助手") << "restored at loop start";
  coach.StopNudgeLoop();

  // The settings still name the deleted session. The delivery has to notice that, make a new
  // session and save its id.
  ASSERT_THAT(Store().Delete(first), base::testing::IsOk());
  server_.On(kProbe, Envelope(Due("n_1")));
  TryNow();
  std::string second = Settings().nudge_session_id;
  EXPECT_NE(second, first);
  EXPECT_EQ(Store().LoadMeta(second)->title, "学习助手");
  EXPECT_EQ(Rows(second).size(), 3u);

  coach.OpenStudyCoach();
  ASSERT_EQ(emitter_->events().back().name, "agent:nudge:open");
  EXPECT_EQ(emitter_->events().back().payload.Find("sessionId")->AsString(), second);
}

TEST_F(StudyCoachTest, TestNotificationWithoutServiceIsNoError) {
  StudyCoach& coach = Coach();
  EXPECT_THAT(coach.TestStudyNotification(), base::testing::IsOk());
  base::window::FakeNotifications service;
  base::window::FakeApplication app;
  // No window is attached here, and the test notification is sent all the same.
  notifier_->AttachNotifier(&service, &app, nullptr);
  ASSERT_THAT(coach.TestStudyNotification(), base::testing::IsOk());
  auto sent = service.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].title, "学习提醒（测试）");
  // The number at the end is the fixed time that the fixture gives the notifier.
  EXPECT_EQ(sent[0].id, "zendro-nudge-test-1772445600123456789");
  EXPECT_EQ(sent[0].data[0].second, Settings().nudge_session_id);
}

TEST_F(StudyCoachTest, RespondGoesToThePlatform) {
  server_.On("/api/v1/nudge/respond", Envelope("null"));
  StudyCoach& coach = Coach();
  ASSERT_THAT(coach.RespondStudyNudge("n_1", "snoozed"), base::testing::IsOk());
  auto req = server_.requests("/api/v1/nudge/respond");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].body, R"({"nudgeId":"n_1","response":"snoozed"})");
  // Both bad calls are refused before any request is made, which is why the server's count stays
  // at one.
  EXPECT_EQ(coach.RespondStudyNudge("n_1", "later").error().message(),
            "response must be accepted, snoozed or dismissed");
  EXPECT_EQ(coach.RespondStudyNudge("", "accepted").error().message(), "nudgeId is required");
  EXPECT_EQ(server_.requests("/api/v1/nudge/respond").size(), 1u);
}

// A hub whose sessions get real agents over a stalled loopback model.
class LiveAgentCoachTest : public StudyCoachTest {
 protected:
  void SetUp() override {
    // Must come first, since it creates the hub that the provider factory is set on below.
    StudyCoachTest::SetUp();
    // The unnamed stream closes at the end of its statement, so the whole file is on disk before
    // the next step.
    std::ofstream(tmp_.path() / "settings.json")
        << R"({"defaultProvider":"local","defaultModel":"m1"})";
    std::ofstream(tmp_.path() / "models.json")
        << R"({"providers":{"local":{"baseUrl":")" << server_.Url("/v1")
        << R"(","api":"openai","apiKey":"sk","models":[{"id":"m1","contextWindow":64000}]}}})";
    ProviderBundleOptions bundle;
    bundle.data_dir = [this]() -> base::Result<std::filesystem::path> { return tmp_.path(); };
    bundle.policies = agent::PoliciesFor("127.0.0.1");
    hub_->SetProviderFactory(MakeProviderBundleFactory(bundle));
  }
};

TEST_F(LiveAgentCoachTest, LiveAgentGetsTheRowsOnceAndRunningTurnsHoldTheProbe) {
  StudyCoach& coach = Coach();
  std::string session = coach.NudgeSessionID();
  // Gives the session a live agent before the nudge arrives, so the rows take the way through the
  // agent and not straight into the store.
  auto live = hub_->EnsureAgent(session);
  ASSERT_TRUE(live.has_value()) << live.error().message();
  server_.On(kProbe, Envelope(Due("n_9")));
  TryNow();
  std::vector<types::Message> view = (*live)->ViewSnapshot();
  ASSERT_EQ(view.size(), 3u);
  EXPECT_EQ(view[0].tool_calls.at(0).id, "nudge_9");
  // Six rows would mean that both the agent and the coach had stored them.
  EXPECT_EQ(Rows(session).size(), 3u) << "stored once, through the agent";

  // A stored session's turn that runs holds the next probe back.
  server_.On("/v1/chat/completions",
             Reply::EventStream()
                 .Data(engine::provider::openai::DeltaEvent(R"({"content":"slow"})"))
                 .Stall());
  // Runs on a thread of its own because the model's reply stalls and the call doesn't return until
  // the turn is aborted.
  auto turn = std::async(std::launch::async, [&] { return hub_->SendMessageIn("other", "hi"); });
  for (int i = 0; i < 2000 && hub_->RunningSessionIDs().empty(); ++i)
    std::this_thread::sleep_for(5ms);
  ASSERT_FALSE(hub_->RunningSessionIDs().empty());
  // The clock moves past the probe limit here, so only the running turn can hold this try back.
  TryNow();
  EXPECT_EQ(Probes(), 1u);
  EXPECT_TRUE(hub_->AbortSession("other"));
  turn.get();
  // Only TryNudge, without moving the clock: the last probe was at T(301) and it is now T(602). If
  // the held try had recorded its time, this one would be refused.
  coach.TryNudge();
  EXPECT_EQ(Probes(), 2u) << "the held try stamped nothing";
}

TEST_F(LiveAgentCoachTest, RowsWrittenDuringATurnSurviveItsEnd) {
  StudyCoach& coach = Coach();
  std::string session = coach.NudgeSessionID();
  server_.On("/v1/chat/completions",
             Reply::EventStream()
                 .Data(engine::provider::openai::DeltaEvent(R"({"content":"slow"})"))
                 .Stall());
  auto turn = std::async(std::launch::async, [&] { return hub_->SendMessageIn(session, "hi"); });
  for (int i = 0; i < 2000 && hub_->RunningSessionIDs().empty(); ++i)
    std::this_thread::sleep_for(5ms);
  ASSERT_FALSE(hub_->RunningSessionIDs().empty());
  types::Message row;
  row.role = "assistant";
  row.content = "written while the turn ran";
  // Appending waits for the running turn to end, so it needs its own thread, or the abort below
  // would never be reached. The result must be the same whichever of the two gets in first.
  auto append =
      std::async(std::launch::async, [&] { return coach.AppendSessionRows(session, {row}); });
  EXPECT_TRUE(hub_->AbortSession(session));
  turn.get();
  ASSERT_TRUE(append.get().has_value());
  auto live = hub_->AgentFor(session);
  ASSERT_NE(live, nullptr);
  std::vector<types::Message> view = live->ViewSnapshot();
  ASSERT_FALSE(view.empty());
  EXPECT_EQ(view.back().content, "written while the turn ran")
      << "the turn's closing view update must not drop the row";
}

TEST_F(StudyCoachTest, PageCallsAreBoundWithTheirArities) {
  base::window::FakeAutostart manager;
  AutostartService autostart(&manager, [] { return true; });
  StudyCoach& coach = Coach();
  StudyTasks& tasks = Tasks();
  Dispatcher d;
  RegisterNotifier(d, *notifier_);
  RegisterAutostartService(d, autostart);
  RegisterStudyCoach(d, coach);
  RegisterStudyTasks(d, tasks);
  EXPECT_THAT(
      d.Methods(),
      ElementsAre("AgentService.GetAutostart", "AgentService.GetNudgeStatus",
                  "AgentService.NotificationStatus", "AgentService.OpenStudyCoach",
                  "AgentService.RequestNotificationPermission", "AgentService.RespondStudyNudge",
                  "AgentService.SetAutostart", "AgentService.SetNudgeEnabled",
                  "AgentService.StartStudyTask", "AgentService.TestStudyNotification"));
  auto status = d.Dispatch("AgentService", "GetNudgeStatus", "[]");
  ASSERT_TRUE(status.has_value());
  // With nothing saved yet, nudges count as enabled, and asking for the status doesn't create a
  // session.
  EXPECT_EQ(
      *status,
      R"({"enabled":true,"sessionId":"","lastNudgeId":"","unread":false,"lastSuppressed":""})");
  EXPECT_EQ(d.Dispatch("AgentService", "SetAutostart", "[true]").value(), "null");
  EXPECT_TRUE(manager.enabled());
  // Zero is a valid number and gets as far as the call's own check. The -2 below can't be an
  // unsigned id, and "yes" is not a boolean.
  EXPECT_EQ(d.Dispatch("AgentService", "StartStudyTask", "[1,0]").error().message(),
            "taskId is required");
  EXPECT_FALSE(d.Dispatch("AgentService", "StartStudyTask", "[1,-2]").has_value());
  EXPECT_FALSE(d.Dispatch("AgentService", "SetNudgeEnabled", R"(["yes"])").has_value());
  EXPECT_EQ(d.Dispatch("AgentService", "SetNudgeEnabled", "[false]").value(), "null");
  EXPECT_EQ(Settings().nudge_enabled, std::optional<bool>(false));
}

}  // namespace
}  // namespace desktop::services
