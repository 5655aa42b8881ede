// The fixture of the coach, task and notifier tests: a hub on a temporary
// data folder (a real "history.db" and "config.json"), signed in to a
// loopback platform server, with a recording emitter, a manual coach clock,
// recording notifications and window, and the coach's log lines.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_STUDY_FIXTURE_TEST_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_STUDY_FIXTURE_TEST_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/testing/temp_dir.h"
#include "base/testing/test_server.h"
#include "base/window/fake_window.h"
#include "clients/agent/desktop/internal/agent/convert.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/services/bridge/testing/recording_emitter.h"
#include "clients/agent/desktop/services/chat/agent_service.h"
#include "clients/agent/desktop/services/study/notifier.h"
#include "clients/agent/desktop/services/study/study_coach.h"
#include "clients/agent/desktop/services/study/study_tasks.h"
#include "clients/agent/desktop/services/study/testing/manual_coach_clock.h"

namespace desktop::services {

// Gives the hub an application whose events go to the emitter the tests read. The coach starts no
// loop until the hub has an application.
class TestApp : public Application {
 public:
  explicit TestApp(std::shared_ptr<EventEmitter> events) : events_(std::move(events)) {}
  std::shared_ptr<EventEmitter> Events() override { return events_; }

 private:
  std::shared_ptr<EventEmitter> events_;
};

// SetUp builds the hub and the notifier, while the coach and the tasks are made on request, so
// that a test can choose their options and script the server first.
class StudyFixture : public ::testing::Test {
 protected:
  // 2026-03-02 10:00:00 UTC.
  static constexpr int64_t kStartSeconds = 1772445600;

  void SetUp() override {
    env_ = config::Environment::System();
    // Sends the settings to the temporary folder. The hub gets the same folder below, so both work
    // on one set of files, away from the user's own.
    env_.data_dir = [this]() -> base::Result<std::filesystem::path> { return tmp_.path(); };
    env_.warn = [](std::string_view) {};
    env_.migrate_legacy = nullptr;
    AgentServiceOptions options;
    options.data_dir = [this]() -> base::Result<std::filesystem::path> { return tmp_.path(); };
    options.close_wait = std::chrono::milliseconds(300);
    hub_ = std::make_unique<AgentService>(std::move(options));
    hub_->SetApp(std::make_shared<TestApp>(emitter_));
    hub_->SetBackendCredentials(server_.Url(), "tok");
    NotifierOptions n;
    n.settings = env_;
    // A fixed time, since notification ids are built from it and a test compares one in full.
    n.unix_nanos = [] { return int64_t{1772445600123456789}; };
    n.log = [this](std::string_view line) { Record(line); };
    notifier_ = std::make_unique<Notifier>(*hub_, std::move(n));
  }

  // Takes things down in reverse order of use: the tasks are built on the coach, and the coach
  // refers to the notifier and the hub. The coach's destructor joins its loop threads, which may
  // still log through this fixture. Left to the members' own destruction, the log and its mutex
  // would go first, as they are declared last.
  void TearDown() override {
    tasks_.reset();
    coach_.reset();
    notifier_.reset();
    hub_.reset();
  }

  // The coach over the real platform calls to the loopback server.
  StudyCoach& Coach(StudyCoachOptions options = {}) {
    // These three replace whatever the caller passed. Other options, such as runs_active, are
    // kept.
    options.settings = env_;
    options.clock = clock_;
    options.log = [this](std::string_view line) { Record(line); };
    // Call this before Tasks(), because a new coach replaces the one that existing tasks were
    // built on.
    coach_ = std::make_unique<StudyCoach>(*hub_, *notifier_, std::move(options));
    return *coach_;
  }

  StudyTasks& Tasks() {
    // A test that needs its own coach options has to call Coach() first, otherwise a default one
    // is made here.
    if (!coach_) Coach();
    StudyTasksOptions options;
    options.now = [this] { return clock_->Now(); };
    tasks_ = std::make_unique<StudyTasks>(*hub_, *coach_, std::move(options));
    return *tasks_;
  }

  // A platform reply: the envelope around `data` (JSON text).
  static base::testing::Reply Envelope(const std::string& data) {
    return base::testing::Reply::Json(R"({"code":0,"message":"ok","data":)" + data + "}");
  }

  config::Config Settings() {
    // Reads the file anew on each call, so it shows what the coach has really saved.
    auto c = config::Load(env_);
    EXPECT_TRUE(c.has_value());
    return c.has_value() ? *c : config::Config{};
  }

  void ChangeSettings(const std::function<void(config::Config&)>& change) {
    auto saved = config::Update(
        [&](config::Config& c) -> base::Status {
          change(c);
          return base::Ok();
        },
        env_);
    // A failed assertion here ends only this helper, and the calling test carries on.
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
  }

  engine::transcript::Store& Store() {
    auto store = hub_->MainTranscript();
    EXPECT_TRUE(store.has_value());
    // Flushes first, so that rows still waiting to be written are there when a test reads them.
    EXPECT_TRUE((*store)->Flush().has_value());
    return **store;
  }

  std::vector<types::Message> Rows(const std::string& session_id) {
    auto rows = Store().Load(session_id);
    EXPECT_TRUE(rows.has_value()) << session_id;
    if (!rows.has_value()) return {};
    std::vector<types::Message> out = agent::FromOrvaneMessages(*rows);
    for (auto& m : out) {
      // Clears the storage number and the time, so tests can compare rows without depending on
      // either.
      m.db_seq = 0;
      m.created_at.clear();
    }
    return out;
  }

  void Record(std::string_view line) {
    // Lines can come from a loop thread while the test thread is reading.
    std::lock_guard lock(log_mu_);
    log_.emplace_back(line);
  }
  std::vector<std::string> Log() {
    std::lock_guard lock(log_mu_);
    return log_;
  }
  size_t LogCount(std::string_view prefix) {
    size_t n = 0;
    // Works on the copy that Log() returns. Holding the mutex here as well would lock it twice on
    // one thread. Each matching line adds one.
    for (const auto& l : Log()) n += l.starts_with(prefix);
    return n;
  }

  // Seconds after the fixture's start, so T(60) is 10:01:00 UTC.
  CoachTime T(int64_t seconds) { return CoachTime(std::chrono::seconds(kStartSeconds + seconds)); }

  base::testing::ScopedTempDir tmp_;
  base::testing::TestServer server_;
  config::Environment env_;
  std::shared_ptr<testing::RecordingEmitter> emitter_ =
      std::make_shared<testing::RecordingEmitter>();
  std::shared_ptr<testing::ManualCoachClock> clock_ =
      std::make_shared<testing::ManualCoachClock>(CoachTime(std::chrono::seconds(kStartSeconds)));
  std::unique_ptr<AgentService> hub_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<StudyCoach> coach_;
  std::unique_ptr<StudyTasks> tasks_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_STUDY_FIXTURE_TEST_H_
