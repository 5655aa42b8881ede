/*
 * Runs a real WorkerPool against the History opened by the fixture and checks what was stored,
 * what was logged and what each sender was told. Tests choose the batch size and interval so that
 * just one trigger, size, timer or Stop, can cause the write under test. Waiting on a task's done
 * channel is how they synchronise with the worker; stored rows are read only after that.
 */
#include "clients/agent/desktop/internal/chat/message_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/chat/history_fixture.h"

namespace desktop::chat {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using namespace std::chrono_literals;

class WorkerPoolTest : public HistoryTest {
 protected:
  // The pool goes first because its worker uses the History and the log, which belong to the base
  // fixture; destroying it also writes what is still pending.
  void TearDown() override {
    pool_.reset();
    HistoryTest::TearDown();
  }

  // By default batches are written by size or Stop only.
  WorkerPool& StartPool(size_t batch_size = 50, std::chrono::milliseconds interval = 1h) {
    Open();
    pool_ = std::make_unique<WorkerPool>(queue_, *history_,
                                         WorkerPoolOptions{.batch_size = batch_size,
                                                           .flush_interval = interval,
                                                           .log = [this](std::string_view line) {
                                                             // The worker calls this from its own thread while
                                                             // the test may be reading the log.
                                                             std::lock_guard lock(log_mu_);
                                                             log_.emplace_back(line);
                                                           }});
    return *pool_;
  }

  // Keeps its own reference to the channel, since the task is moved into the queue. The
  // EXPECT_TRUE catches a queue that refuses the task.
  std::shared_ptr<base::Channel<base::Status>> Send(StoreTask task) {
    auto done = MakeDoneChannel();
    task.done = done;
    EXPECT_TRUE(queue_.Send(std::move(task)));
    return done;
  }

  static StoreTask Messages(std::string id, std::vector<std::string> contents,
                            AgentType type = kAgentTypeMain) {
    StoreTask task{.agent_type = std::move(type), .id = std::move(id)};
    for (auto& c : contents) task.messages.push_back(Msg("user", std::move(c)));
    return task;
  }

  // The outcome, or a failure after two seconds.
  static base::Status Wait(const std::shared_ptr<base::Channel<base::Status>>& done) {
    // The time limit turns a lost outcome into a failed test instead of a hang.
    auto [ctx, cancel] = base::Context::Background().WithTimeout(2s);
    bool cancelled = false;
    auto got = done->Receive(ctx, &cancelled);
    cancel();
    if (!got) return base::Fail("no outcome delivered");
    return *got;
  }

  // The message contents in loaded order; a session that cannot be loaded gives an empty list, the
  // same as one without messages.
  std::vector<std::string> Stored(const std::string& id) {
    std::vector<std::string> out;
    auto session = history_->Load(id);
    if (!session) return out;
    for (const auto& m : session->messages) out.push_back(m.content);
    return out;
  }

  // Declared before the pool so that it is destroyed after it, as the pool holds a reference to
  // it.
  TaskQueue queue_{kQueueCapacity};
  std::unique_ptr<WorkerPool> pool_;
};

TEST_F(WorkerPoolTest, GetStore) {
  WorkerPool& pool = StartPool();
  EXPECT_THAT(pool.GetStore("main"), IsOk());
  auto other = pool.GetStore("lecture");
  ASSERT_THAT(other, Not(IsOk()));
  EXPECT_EQ(other.error().message(), "store not found for agent type: lecture");
}

// The third task fills the batch, and with a one-hour timer nothing else could trigger the write.
// The two tasks for s are neighbours and become one write of three messages; t gets its own.
TEST_F(WorkerPoolTest, FullBatchIsWrittenAtOnceAndNeighboursMerge) {
  StartPool(/*batch_size=*/3);
  auto a = Send(Messages("s", {"1"}));
  auto b = Send(Messages("s", {"2", "3"}));
  auto c = Send(Messages("t", {"x"}));
  for (auto* done : {&a, &b, &c}) EXPECT_TRUE(Wait(*done).has_value());
  EXPECT_THAT(Stored("s"), ElementsAre("1", "2", "3"));
  EXPECT_THAT(Stored("t"), ElementsAre("x"));
}

TEST_F(WorkerPoolTest, TimerWritesAPartialBatch) {
  StartPool(/*batch_size=*/50, /*interval=*/20ms);
  auto done = Send(Messages("s", {"a"}));
  EXPECT_THAT(Wait(done), IsOk());
  EXPECT_THAT(Stored("s"), ElementsAre("a"));
  // Sent after the first flush, so it is written only if the deadline is set again for a new
  // batch.
  auto later = Send(Messages("s", {"b"}));
  EXPECT_THAT(Wait(later), IsOk());
  EXPECT_THAT(Stored("s"), ElementsAre("a", "b"));
}

TEST_F(WorkerPoolTest, SessionRecordCreatesThenRenames) {
  // With a batch size of 1 each task is written alone; otherwise the two records could merge, and
  // the rename path would not run.
  StartPool(/*batch_size=*/1);
  StoreTask first = Messages("s", {"hello"});
  first.session_meta = SessionMeta{.id = "s", .title = "First title"};
  EXPECT_THAT(Wait(Send(std::move(first))), IsOk());
  EXPECT_EQ(history_->Load("s")->title, "First title");

  StoreTask second = Messages("s", {"again"});
  second.session_meta = SessionMeta{.id = "s", .title = "Second title"};
  EXPECT_THAT(Wait(Send(std::move(second))), IsOk());
  auto session = history_->Load("s");
  EXPECT_EQ(session->title, "Second title");
  EXPECT_THAT(Stored("s"), ElementsAre("hello", "again"));
}

TEST_F(WorkerPoolTest, UsageIsStampedAfterTheMessagesBeforeIt) {
  // All three tasks share one batch, so this exercises the ordering inside Flush: the messages are
  // written first, then the stamp, then "next".
  StartPool(/*batch_size=*/3);
  StoreTask answer{.agent_type = kAgentTypeMain, .id = "s"};
  answer.messages = {Msg("user", "q"), Msg("assistant", "a")};
  auto m = Send(std::move(answer));
  auto u = Send(StoreTask{.agent_type = kAgentTypeMain, .id = "s", .usage = UsageFact{50, 5}});
  auto n = Send(Messages("s", {"next"}));
  EXPECT_THAT(Wait(m), IsOk());
  EXPECT_THAT(Wait(u), IsOk());
  EXPECT_THAT(Wait(n), IsOk());
  // Row 1 is the assistant's answer: the question took seq 0 and the answer seq 1.
  EXPECT_EQ(QueryOne("SELECT usage_input || '/' || usage_output FROM messages WHERE seq = 1"),
            "50/5");
}

// One batch of four tasks, three of which fail in different ways, shows that each sender gets its
// own outcome. The tasks "boom" and "x" share the session s but differ in agent type, so they are
// not merged and their errors stay apart.
TEST_F(WorkerPoolTest, FailuresReachTheirSenders) {
  StartPool(/*batch_size=*/4);
  // Leaves s with a user message and no assistant row, which is why the stamp below fails. It must
  // precede the trigger only in the sense that the trigger refuses nothing but "boom".
  ASSERT_TRUE(history_->AppendMessages("s", {Msg("user", "first")}));
  Exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.content = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto good = Send(Messages("t", {"fine"}));
  auto bad = Send(Messages("s", {"boom"}));
  auto unknown = Send(Messages("s", {"x"}, "lecture"));
  auto stamp = Send(StoreTask{.agent_type = kAgentTypeMain, .id = "s", .usage = UsageFact{1, 1}});

  EXPECT_THAT(Wait(good), IsOk());
  auto bad_outcome = Wait(bad);
  ASSERT_THAT(bad_outcome, Not(IsOk()));
  EXPECT_THAT(bad_outcome.error().message(), HasSubstr("refused"));
  auto unknown_outcome = Wait(unknown);
  ASSERT_THAT(unknown_outcome, Not(IsOk()));
  EXPECT_EQ(unknown_outcome.error().message(), "store not found for agent type: lecture");
  auto stamp_outcome = Wait(stamp);
  ASSERT_THAT(stamp_outcome, Not(IsOk()));
  EXPECT_EQ(stamp_outcome.error().message(), "find turn assistant row: no rows in result set");

  // Complete by now, because Flush logs each failure before it sends any outcome of the batch. The
  // successful write to t adds no line, so the three failures appear in task order.
  auto lines = log();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], HasSubstr("chat: write session s: "));
  EXPECT_THAT(lines[2], HasSubstr("chat: stamp usage on session s: "));
}

// Ten tasks stay below the batch size of 50 and the timer is an hour away, so only Stop can write
// them. Their outcomes can still be read after the worker has ended, because each channel has room
// for its one value.
TEST_F(WorkerPoolTest, StopWritesEverythingPending) {
  StartPool(/*batch_size=*/50);
  std::vector<std::shared_ptr<base::Channel<base::Status>>> dones;
  for (int i = 0; i < 10; ++i) dones.push_back(Send(Messages("s", {std::to_string(i)})));
  pool_->Stop();
  pool_->Stop();
  for (auto& d : dones) EXPECT_TRUE(Wait(d).has_value());
  EXPECT_EQ(Stored("s").size(), 10u);
}

TEST_F(WorkerPoolTest, TasksWithoutDoneAreWrittenToo) {
  StartPool(/*batch_size=*/50, 10ms);
  // Goes straight to the queue because the Send helper would attach a done channel.
  ASSERT_TRUE(queue_.Send(Messages("s", {"quiet"})));
  // Queued behind the quiet task, so its outcome proves that one was handled too, whether the
  // timer caught them in one batch or two.
  auto marker = Send(Messages("s", {"marker"}));
  EXPECT_THAT(Wait(marker), IsOk());
  EXPECT_THAT(Stored("s"), ElementsAre("quiet", "marker"));
}

}  // namespace
}  // namespace desktop::chat
