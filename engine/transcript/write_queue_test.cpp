// The write queue: batching, ordering, flush and close, failures, and the
// interplay with deletes and with other processes holding the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "base/log/log.h"
#include "engine/transcript/store.h"
#include "engine/transcript/store_fixture.h"

// POSIX leaves this variable for the program to declare; the spawned shell inherits the
// environment through it.
extern char** environ;

namespace engine::transcript {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A failed count turns into -1, which no test expects, so a read error cannot pass for an empty
// session.
int64_t StoredCount(Store& store, const std::string& session) {
  auto count = store.Count(session);
  return count ? *count : -1;
}

// Polls until the store holds `want` rows of the session or two seconds pass.
bool WaitForCount(Store& store, const std::string& session, int64_t want) {
  auto deadline = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < deadline) {
    // The match is exact: a count that overshoots runs into the deadline and fails.
    if (StoredCount(store, session) == want) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

TEST_F(StoreTest, APushedMessageIsStoredAtTheNextTick) {
  StoreOptions options = Options();
  // Nothing calls Flush in this test, so the 20 ms interval alone has to commit the message.
  options.flush_interval = 20ms;
  Store& store = OpenStore(std::move(options));
  ASSERT_TRUE(store.Push("s", {Msg("user", "hello")}));
  EXPECT_TRUE(WaitForCount(store, "s", 1));
}

TEST_F(StoreTest, FiftyPendingMessagesCommitWithoutWaitingForTheTick) {
  Store& store = OpenStore();  // the tick is an hour away
  for (int i = 0; i < 49; ++i) ASSERT_TRUE(store.Push("s", {Msg("user", "m")}));
  // Gives the writer thread time to take the 49 messages, so that a count of 0 means they are held
  // back, not merely still on their way.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(StoredCount(store, "s"), 0) << "49 messages wait for the tick or a flush";
  ASSERT_TRUE(store.Push("s", {Msg("user", "m50")}));
  EXPECT_TRUE(WaitForCount(store, "s", 50));
}

// Only the last segment is extended, so the push to B ends A's first segment and a3 opens a third
// one. Ordering by id shows the order of insertion, while a3 still gets seq 2, the next number
// within A.
TEST_F(StoreTest, SegmentsOfAlternatingSessionsAreStoredInTheOrderFormed) {
  Store& store = OpenStore();
  ASSERT_TRUE(store.Push("A", {Msg("user", "a1"), Msg("assistant", "a2")}));
  ASSERT_TRUE(store.Push("B", {Msg("user", "b1")}));
  ASSERT_TRUE(store.Push("A", {Msg("user", "a3")}));
  ASSERT_TRUE(store.Flush());
  EXPECT_EQ(QueryOne("SELECT group_concat(x, ' ') FROM (SELECT session_id || seq || ':' || content "
                     "AS x FROM messages ORDER BY id)"),
            "A0:a1 A1:a2 B0:b1 A2:a3");
}

TEST_F(StoreTest, DeleteDiscardsWritesQueuedBeforeIt) {
  Store& store = OpenStore();
  PushNumbered("s", 0, 3);
  ASSERT_TRUE(store.SaveCompaction({"s", "sum", "user", 0, {}, {}}));
  // Pending in the writer's batch: neither a tick nor fifty messages came.
  ASSERT_TRUE(store.Push("s", {Msg("user", "pending 1")}));
  // Recording usage flushes the queue first, so "pending 1" can already be in the file while
  // "pending 2" is still in memory when the delete comes. Both must go.
  store.PushUsage("s", 10, 10);
  ASSERT_TRUE(store.Push("s", {Msg("assistant", "pending 2")}));
  ASSERT_TRUE(store.Push("other", {Msg("user", "kept")}));
  ASSERT_TRUE(store.Delete("s"));
  ASSERT_TRUE(store.Flush());

  EXPECT_FALSE(store.LoadMeta("s").has_value());
  EXPECT_EQ(QueryOne("SELECT count(*) FROM messages WHERE session_id = ?", "s"), "0");
  EXPECT_EQ(QueryOne("SELECT count(*) FROM compactions"), "0");
  EXPECT_EQ(StoredCount(store, "other"), 1) << "other sessions' pending rows stay";

  // A write made after the delete is a new session.
  ASSERT_TRUE(store.Push("s", {Msg("user", "fresh")}));
  ASSERT_TRUE(store.Flush());
  // Numbering starts at 0 again, so neither old rows nor a remembered next number may carry over
  // into the new session.
  EXPECT_THAT(store.LoadWithSeqs("s")->seqs, ElementsAre(0));
}

TEST_F(StoreTest, DeleteRacingProducersLeavesNoTrace) {
  Store& store = OpenStore();
  std::atomic<bool> stop{false};
  // Counts rounds of one push to each session. The wait below ends at 30 rounds, at least 60
  // messages, or after 1000 sleeps of 5 ms, about five seconds.
  std::atomic<int> pushed{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < 3; ++p) {
    // p is captured by value because the loop variable changes while the threads run.
    producers.emplace_back([&, p] {
      int i = 0;
      while (!stop) {
        ASSERT_TRUE(store.Push("victim", {Msg("user", fmt::format("p{}-{}", p, i++))}));
        ASSERT_TRUE(store.Push("bystander", {Msg("user", "b")}));
        ++pushed;
      }
    });
  }
  // Let the producers get going, however slowly the machine schedules them.
  for (int i = 0; i < 1000 && pushed < 30; ++i) std::this_thread::sleep_for(5ms);
  stop = true;
  // The producers must be finished before the delete: a later push would create "victim" anew and
  // the counts below would not be 0.
  for (auto& t : producers) t.join();
  // Every push was acknowledged before the delete was called.
  ASSERT_TRUE(store.Delete("victim"));
  ASSERT_TRUE(store.Flush());
  EXPECT_EQ(QueryOne("SELECT count(*) FROM messages WHERE session_id = ?", "victim"), "0");
  EXPECT_EQ(QueryOne("SELECT count(*) FROM sessions WHERE id = ?", "victim"), "0");
  EXPECT_GT(StoredCount(store, "bystander"), 0);
}

TEST_F(StoreTest, CloseThenReopenKeepsEveryAcknowledgedMessage) {
  Store& store = OpenStore();
  constexpr int kProducers = 4, kEach = 300;
  std::vector<std::thread> producers;
  std::atomic<int> acknowledged{0};
  // Each thread writes to a session of its own, so the order within a session is that of one
  // thread. Row i must therefore hold the text i, however the four streams interleave in the
  // queue.
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        if (store.Push(fmt::format("s{}", p), {Msg("user", fmt::format("{}", i))})) ++acknowledged;
      }
    });
  }
  for (auto& t : producers) t.join();
  ASSERT_TRUE(store.Close());
  EXPECT_EQ(acknowledged.load(), kProducers * kEach);

  Store& reopened = OpenStore();
  for (int p = 0; p < kProducers; ++p) {
    auto loaded = reopened.Load(fmt::format("s{}", p));
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->size(), size_t{kEach});
    for (int i = 0; i < kEach; ++i) ASSERT_EQ((*loaded)[i].content, std::to_string(i));
  }
}

TEST_F(StoreTest, CloseDuringPushesLosesNothingItAcknowledged) {
  Store& store = OpenStore();
  std::atomic<int> acknowledged{0};
  std::thread producer([&] {
    for (int i = 0;; ++i) {
      // A refused push is the only way out of this loop, so the join below also relies on a closed
      // store turning pushes away.
      if (!store.Push("s", {Msg("user", std::to_string(i))})) break;
      ++acknowledged;
    }
  });
  std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(store.Close());
  producer.join();
  Store& reopened = OpenStore();
  // Equality checks both directions: no acknowledged message is missing, and no refused one was
  // stored.
  EXPECT_EQ(StoredCount(reopened, "s"), acknowledged.load());
}

TEST_F(StoreTest, AFailedBatchIsReportedAndItsOtherRowsAreStored) {
  Store& store = OpenStore();
  {
    // A trigger stands in for any row the file refuses.
    auto peer = Peer();
    // The enclosing block ends this lock before the store begins to write.
    auto conn = peer->Lock();
    ASSERT_TRUE(conn->Exec(
        "CREATE TRIGGER refuse_poison BEFORE INSERT ON messages WHEN NEW.content = 'poison' "
        "BEGIN SELECT RAISE(ABORT, 'poisoned row'); END;"));
  }
  ASSERT_TRUE(store.Push("bad", {Msg("user", "a"), Msg("assistant", "poison"), Msg("user", "b")}));
  ASSERT_TRUE(store.Push("good", {Msg("user", "c")}));
  base::Status flushed = store.Flush();
  ASSERT_FALSE(flushed.has_value()) << "the failure reaches the caller";
  EXPECT_THAT(flushed.error().message(), HasSubstr("poisoned row"));
  EXPECT_THAT(flushed.error().message(), HasSubstr("transcript: insert 1: "));
  // FlushPending empties the queue before it writes, so the refused row is not tried again and the
  // second flush has nothing to report.
  EXPECT_TRUE(store.Flush()) << "a failure is reported once";

  auto bad = store.LoadWithSeqs("bad");
  ASSERT_TRUE(bad.has_value());
  ASSERT_EQ(bad->messages.size(), 2u);
  EXPECT_EQ(bad->messages[0].content, "a");
  EXPECT_EQ(bad->messages[1].content, "b");
  EXPECT_EQ(StoredCount(store, "good"), 1);

  auto logged = warnings();
  ASSERT_EQ(logged.size(), 2u);  // the batch, then the refused message alone
  EXPECT_EQ(logged[0].message, "transcript: append failed");
  EXPECT_EQ(logged[0].session, "bad");
  // The batch error says "insert 1", the place of "poison" among three messages. The retry hands
  // Append one message at a time, so the same row is now number 0.
  EXPECT_THAT(logged[1].error, HasSubstr("transcript: insert 0: "));
}

TEST_F(StoreTest, CloseReportsAFailedFinalBatch) {
  Store& store = OpenStore();
  {
    auto peer = Peer();
    auto conn = peer->Lock();
    ASSERT_TRUE(
        conn->Exec("CREATE TRIGGER refuse_all BEFORE INSERT ON messages "
                   "BEGIN SELECT RAISE(ABORT, 'read-only history'); END;"));
  }
  ASSERT_TRUE(store.Push("s", {Msg("user", "a")}));
  // One message reaches neither the batch size nor the tick, so the first attempt to write it
  // happens during Close, whose status has to carry the error.
  base::Status closed = store.Close();
  ASSERT_FALSE(closed.has_value());
  EXPECT_THAT(closed.error().message(), HasSubstr("read-only history"));
}

TEST_F(StoreTest, WarningsGoToTheEngineLoggerByDefault) {
  base::log::ScopedCapture capture;
  StoreOptions options = Options();
  options.warn = nullptr;
  Store& store = OpenStore(std::move(options));
  store.PushUsage("s", 1, 2);  // no assistant row to stamp
  // Succeeds although the stamp fails: the posted job only warns about that and returns the status
  // of its flush. Flushing also waits for the job, so the warning is there before the lines are
  // read.
  ASSERT_TRUE(store.Flush());
  EXPECT_THAT(capture.lines(),
              ElementsAre("warning: transcript: stamp usage failed session=\"s\" "
                          "err=\"transcript: find turn assistant row: no rows in result set\""));
}

// Runs `script` with /bin/sh in a child process.
pid_t SpawnShell(const std::string& script) {
  pid_t pid = 0;
  std::string flag = "-c";
  std::string sh = "/bin/sh";
  // posix_spawn takes pointers to non-const char, hence the local strings; the null pointer ends
  // the list.
  char* argv[] = {sh.data(), flag.data(), const_cast<char*>(script.c_str()), nullptr};
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return -1;
  // The child runs on alongside the test, and the caller has to collect it with waitpid.
  return pid;
}

TEST_F(StoreTest, AWriteWaitsForAnotherProcessesLockThenSucceeds) {
  Store& store = OpenStore();  // the real busy time-out of five seconds
  // Gives the tool a sessions row to update, and is one of the two messages counted at the end.
  PushNumbered("s", 0, 1);
  // The sqlite3 tool takes the write lock, leaves a marker file, holds the
  // lock for two seconds (long enough for a loaded machine to notice the
  // marker well inside it) and commits.
  std::filesystem::path marker = dir_ / "locked";
  // The sleep runs on the writing side of the pipe, so sqlite3 sits waiting for its next line with
  // the transaction open. BEGIN IMMEDIATE takes the write lock at once, and the marker is touched
  // only after that.
  std::string script =
      "{ echo '.timeout 3000'; echo 'BEGIN IMMEDIATE;'; "
      "echo \"UPDATE sessions SET title = 'from the tool';\"; "
      "echo '.shell touch " +
      marker.string() +
      "'; "
      "sleep 2; echo 'COMMIT;'; } | sqlite3 '" +
      path_.string() + "'";
  pid_t tool = SpawnShell(script);
  ASSERT_GT(tool, 0);
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(std::filesystem::exists(marker)) << "the sqlite3 tool never took the lock";

  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(store.Push("s", {Msg("user", "after the lock")}));
  base::Status flushed = store.Flush();
  auto waited = std::chrono::steady_clock::now() - start;
  int status = 0;
  // The child is collected before the assertion on the flush, which would leave the test early on
  // failure.
  waitpid(tool, &status, 0);
  ASSERT_TRUE(flushed) << flushed.error().message();
  // The lock lasts about two seconds past the marker, but a loaded machine may see the marker
  // late, so just 100 ms are demanded. The upper bound is the busy time-out.
  EXPECT_GE(waited, 100ms) << "the write should have waited for the lock";
  EXPECT_LT(waited, 5s);
  EXPECT_EQ(StoredCount(store, "s"), 2);
  // The push must add its message without overwriting the title the other process has just
  // committed.
  EXPECT_EQ(store.LoadMeta("s")->title, "from the tool");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace engine::transcript
