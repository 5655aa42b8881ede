/*
 * Drives the worker from Submit through to the log and the stored memory, with the model replaced
 * by a test double. Tests about queueing, order and threads use an in-process client that can hold
 * its requests; tests about results let a TestServer answer with a prepared reply, then read the
 * captured log and the engine. Stop is also the synchronisation point: it returns after the queue
 * is drained, so the checks behind it need no waiting. A held client must be opened before the
 * test thread waits for Stop, or the test hangs.
 */
#include "clients/agent/desktop/internal/memory/extraction/worker.h"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/log/log.h"
#include "base/sqlite/database.h"
#include "base/testing/process_counts.h"
#include "base/testing/regex_matchers.h"
#include "base/testing/result_matchers.h"
#include "base/testing/test_server.h"
#include "clients/agent/desktop/internal/memory/extraction/provider_client_test_util.h"
#include "clients/agent/desktop/internal/memory/store_test_util.h"

namespace desktop::memory {
namespace {

using ::base::testing::IsOk;
using ::base::testing::MatchesFullRegex;
using namespace std::chrono_literals;
using base::testing::Reply;
using base::testing::TestServer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr char kChatPath[] = "/v1/chat/completions";

// Only the session varies between exchanges. The message id 2 matters too: it comes back in a
// stored fact's source, as in "llm:s1:2".
TurnInput Turn(std::string session) {
  return TurnInput{.session_id = std::move(session),
                   .message_id = 2,
                   .user_text = "I teach maths",
                   .assistant_text = "Noted."};
}

// A model that holds every request until released and records the sessions
// it was asked about, in order.
class GateClient : public MemoryLLMClient {
 public:
  base::Result<std::string> Complete(const base::Context&, std::string_view,
                                     std::string_view user_prompt) override {
    // The session is recorded before the wait, so WaitForCalls can return while this request is
    // still held. The wait releases mu_, which lets Open and sessions take it meanwhile.
    std::unique_lock lock(mu_);
    std::string_view line = user_prompt.substr(0, user_prompt.find('\n'));
    // Keeps what follows the first space of the prompt's first line. Without a space, find gives
    // npos, and adding 1 wraps to 0, so the whole line is kept.
    sessions_.emplace_back(line.substr(line.find(' ') + 1));
    // notify_all is needed because cv_ serves two conditions: enough calls recorded, and the gate
    // open. Waking a single waiter could pick one whose condition still fails.
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    return std::string(R"({"facts":[]})");
  }

  // Counts calls since the client was made, not since the last wait, so a second round must ask
  // for the running total.
  void WaitForCalls(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return sessions_.size() >= n; });
  }
  // Opening is permanent: open_ is never reset, so later requests pass without waiting.
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  std::vector<std::string> sessions() {
    std::lock_guard lock(mu_);
    return sessions_;
  }

 private:
  // Guards sessions_ and open_, which worker threads and the test thread share.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> sessions_;
  bool open_ = false;
};

// The engine is shared with the worker so that a test can read back what was written. Members are
// destroyed in reverse order, so the engine goes before the folder that holds its files.
class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto engine = NewEngineAt(folder_.path() / "memory");
    ASSERT_THAT(engine, IsOk());
    engine_ = std::move(*engine);
  }

  std::unique_ptr<Worker> WorkerWith(std::shared_ptr<MemoryLLMClient> client) {
    return NewWorker(engine_,
                     NewMemoryAgentWithFinder(std::move(client), NewEngineFactFinder(engine_)));
  }

  std::unique_ptr<Worker> WorkerOnServer() {
    return WorkerWith(testing::NewProviderToolClient(server_));
  }

  // A failed export is reported without ending the test, since a fatal assertion cannot be used in
  // a function that returns a value. Callers then get a default export.
  MemoryExport Exported() {
    auto e = engine_->Export(base::Context());
    EXPECT_THAT(e, IsOk());
    return e ? *e : MemoryExport{};
  }

  testing::TempFolder folder_;
  std::shared_ptr<Engine> engine_;
  TestServer server_;
};

TEST_F(WorkerTest, FullQueueRefusesAndTheWaitingAreProcessed) {
  base::log::ScopedCapture capture;
  auto client = std::make_shared<GateClient>();
  auto worker = WorkerWith(client);
  worker->Start();
  ASSERT_TRUE(worker->Submit(Turn("s0")));
  // Without this wait s0 might still be in the queue and take one of its 16 places, and s16 would
  // be refused. Once s0 is with the client, s1 to s16 fill the queue exactly and s17 is one too
  // many.
  client->WaitForCalls(1);  // s0 is being processed
  for (int i = 1; i <= 16; ++i) ASSERT_TRUE(worker->Submit(Turn("s" + std::to_string(i)))) << i;
  EXPECT_FALSE(worker->Submit(Turn("s17")));
  EXPECT_THAT(capture.text(), HasSubstr("memory worker queue full; dropping job for session s17"));
  client->Open();
  worker->Stop();
  std::vector<std::string> want;
  // Seventeen sessions are expected, s0 to s16, in the order submitted; the refused s17 must not
  // appear.
  for (int i = 0; i <= 16; ++i) want.push_back("s" + std::to_string(i));
  EXPECT_EQ(client->sessions(), want);
}

TEST_F(WorkerTest, StopDrainsTheQueueOnceAndLaterSubmitsAreRefused) {
  base::log::ScopedCapture capture;
  auto client = std::make_shared<GateClient>();
  auto worker = WorkerWith(client);
  worker->Start();
  for (const char* s : {"a", "b", "c"}) ASSERT_TRUE(worker->Submit(Turn(s)));
  client->WaitForCalls(1);
  // Stop runs on its own thread because it blocks while the client is held. Whether it begins
  // before or after Open, all three exchanges must be processed.
  std::thread stopper([&] { worker->Stop(); });
  client->Open();
  stopper.join();
  EXPECT_THAT(client->sessions(), ElementsAre("a", "b", "c"));
  worker->Stop();  // returns at once
  EXPECT_FALSE(worker->Submit(Turn("late")));
  EXPECT_THAT(capture.text(), HasSubstr("memory worker stopped; dropping job for session late"));
  EXPECT_EQ(client->sessions().size(), 3u);
}

TEST_F(WorkerTest, NoFactsButAnEpisode) {
  base::log::ScopedCapture capture;
  server_.On(
      kChatPath,
      Reply::Json(testing::ToolCallReply(
          "record_memories",
          R"({"facts":[],"episode":{"title":"Milestone","event_type":"milestone","content":"finished unit 1"}})")));
  auto worker = WorkerOnServer();
  worker->Start();
  ASSERT_TRUE(worker->Submit(Turn("s1")));
  // Returns once the exchange is processed, so its log lines and its episode are there to check.
  worker->Stop();
  std::vector<std::string> lines = capture.lines();
  EXPECT_THAT(lines, Contains("info: memory extraction returned no facts for session s1"));
  EXPECT_THAT(lines, Contains(MatchesFullRegex(
                         "info: memory worker processed session s1 in [0-9.]+(ns|µs|ms|s) "
                         "\\(facts=0 episode=true\\)")));
  MemoryExport e = Exported();
  ASSERT_TRUE(e.episodes.has_value());
  EXPECT_EQ((*e.episodes)[0].content, "finished unit 1");
  EXPECT_EQ((*e.episodes)[0].session_id, "s1");
}

TEST_F(WorkerTest, FailedExtractionLogsOnlyTheFailure) {
  base::log::ScopedCapture capture;
  // The reply is plain text without the tool call, so the extraction cannot be parsed.
  server_.On(kChatPath, Reply::Json(testing::TextReply("I would rather chat.")));
  auto worker = WorkerOnServer();
  worker->Start();
  ASSERT_TRUE(worker->Submit(Turn("s1")));
  worker->Stop();
  // The worker's own lines (the model client logs its requests too).
  std::vector<std::string> lines;
  for (const std::string& l : capture.lines()) {
    if (l.find(": memory ") != std::string::npos) lines.push_back(l);
  }
  // Exactly one line means that the "processed session" summary is not logged after a failure.
  ASSERT_EQ(lines.size(), 1u) << capture.text();
  EXPECT_THAT(lines[0],
              StartsWith("info: memory extraction failed for session s1: parse extraction: "));
}

TEST_F(WorkerTest, FactLinesAreDebugOnlyAndQuoted) {
  base::log::ScopedCapture capture;  // captures at debug level
  server_.On(
      kChatPath,
      Reply::Json(testing::ToolCallReply(
          "record_memories",
          R"({"facts":[{"action":"ADD","fact":{"category":"preference","subject":"User","predicate":"likes","object":"the \"quoted\" 物理","confidence":0.9}}]})")));
  auto worker = WorkerOnServer();
  worker->Start();
  ASSERT_TRUE(worker->Submit(Turn("s1")));
  worker->Stop();
  EXPECT_THAT(
      capture.lines(),
      Contains("debug: memory fact for session s1: ADD User likes = \"the \\\"quoted\\\" 物理\""));
  // The reply has no episode key at all, which counts as no episode.
  EXPECT_THAT(capture.text(), HasSubstr("(facts=1 episode=false)"));
  MemoryExport e = Exported();
  ASSERT_TRUE(e.facts.has_value());
  // The escaping belongs to the log line alone; the stored object keeps its plain quotes.
  EXPECT_EQ((*e.facts)[0].object, "the \"quoted\" 物理");
}

TEST_F(WorkerTest, FailedBatchStillRecordsTheEpisode) {
  base::log::ScopedCapture capture;
  {
    // The table is dropped after SetUp has opened the engine, so opening cannot create it again
    // and the batch fails when applied. The block releases the raw connection before the worker
    // runs.
    auto raw = testing::OpenRaw(folder_.path() / "memory" / "facts.db");
    testing::Exec(*raw, "DROP TABLE facts");
  }
  server_.On(
      kChatPath,
      Reply::Json(testing::ToolCallReply(
          "record_memories",
          R"({"facts":[{"action":"ADD","fact":{"object":"tea","confidence":0.9}}],"episode":{"title":"Goal","event_type":"goal","content":"c"}})")));
  auto worker = WorkerOnServer();
  worker->Start();
  ASSERT_TRUE(worker->Submit(Turn("s1")));
  worker->Stop();
  EXPECT_THAT(capture.text(), HasSubstr("info: memory apply facts failed: "));
  // The count is of facts extracted, not stored: it is 1 although the batch failed.
  EXPECT_THAT(capture.text(), HasSubstr("(facts=1 episode=true)"));
  // Episodes are read from their own store, because reading facts would need the dropped table.
  auto stores = engine_->LockStores();
  auto episodes = stores.episodes()->ExportAll(base::Context());
  ASSERT_THAT(episodes, IsOk());
  EXPECT_EQ(episodes->size(), 1u);
}

TEST_F(WorkerTest, FinishedExchangeBecomesAnEncryptedFact) {
  ASSERT_THAT(engine_->SetCryptoKey("memory secret"), IsOk());
  server_.On(
      kChatPath,
      Reply::Json(testing::ToolCallReply(
          "record_memories",
          R"({"facts":[{"action":"ADD","fact":{"category":"user_profile","subject":"User","predicate":"works_as","object":"maths teacher","confidence":0.95}}],"episode":null})")));
  auto worker = WorkerOnServer();
  worker->Start();
  ASSERT_TRUE(worker->Submit(Turn("s1")));
  worker->Stop();

  MemoryExport e = Exported();
  ASSERT_TRUE(e.facts.has_value());
  ASSERT_EQ(e.facts->size(), 1u);
  EXPECT_EQ((*e.facts)[0].object, "maths teacher");
  // The reply names no tier; "identity" follows from the category "user_profile".
  EXPECT_EQ((*e.facts)[0].tier, "identity");
  EXPECT_EQ((*e.facts)[0].source, "llm:s1:2");
  // The export above gave the object decrypted. The engine is closed and the file opened directly
  // to see the column as stored.
  ASSERT_THAT(engine_->Close(), IsOk());
  auto db = base::sqlite::Database::Open(folder_.path() / "memory" / "facts.db");
  ASSERT_THAT(db, IsOk());
  EXPECT_THAT(testing::QueryText(**db, "SELECT object FROM facts WHERE predicate = 'works_as'"),
              StartsWith("enc:"));
}

// The agent of every conversation left open keeps its worker; an idle one
// holds no thread, and work submitted later is still done, in order.
TEST_F(WorkerTest, AnIdleWorkerHoldsNoThread) {
  auto client = std::make_shared<GateClient>();
  client->Open();
  // Taken after the fixture and client exist, so any threads of theirs are in the baseline.
  const size_t before = base::testing::Threads();
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < 8; ++i) {
    workers.push_back(WorkerWith(client));
    workers.back()->Start();
  }
  EXPECT_LE(base::testing::Threads(), before) << "started workers with nothing to do hold threads";
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < workers.size(); ++i) {
      ASSERT_TRUE(workers[i]->Submit(Turn(fmt::format("w{}-{}", i, round))));
    }
    // The total grows by 8 a round: 8, then 16. Waiting for it first ensures that each exchange
    // has reached the client before threads are counted; the second round shows that a worker
    // whose thread has ended starts another.
    client->WaitForCalls(workers.size() * (round + 1));
    // Each thread ends once its queue is empty; the bound only guards a hang.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (base::testing::Threads() > before && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_LE(base::testing::Threads(), before) << "idle workers still hold threads";
  }
  for (auto& worker : workers) worker->Stop();
  EXPECT_EQ(client->sessions().size(), 16u);
}

TEST_F(WorkerTest, DestroyingAStartedWorkerStopsIt) {
  auto client = std::make_shared<GateClient>();
  client->Open();
  {
    auto worker = WorkerWith(client);
    worker->Start();
    // Stop is not called here: leaving the block destroys the worker, which must still process "a"
    // first.
    ASSERT_TRUE(worker->Submit(Turn("a")));
  }
  EXPECT_THAT(client->sessions(), ElementsAre("a"));
}

}  // namespace
}  // namespace desktop::memory
