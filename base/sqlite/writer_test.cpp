/*
 * Checks the writer's ordering, periodic flushing, shutdown, failure reporting and back-pressure
 * using real threads. Jobs and flushes record into plain variables where a Flush or Close orders
 * the access, and into atomics where the test thread looks while the writer is running. Blocking
 * jobs hold the writer thread still so that the queue's contents are predictable.
 */
#include "base/sqlite/writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace base::sqlite {
namespace {

using namespace std::chrono_literals;

// State touched only on the writer thread, read after a barrier or Close.
struct Recorder {
  // Appended by the jobs themselves, while pending waits for the next flush.
  std::vector<int> done;     // jobs in the order they ran
  std::vector<int> flushed;  // jobs committed by each flush, in order
  std::vector<int> pending;
  int flushes = 0;

  Status Flush() {
    ++flushes;
    flushed.insert(flushed.end(), pending.begin(), pending.end());
    pending.clear();
    return Ok();
  }
};

// An hour between ticks keeps periodic flushes out of the way, so flushes come from barriers and
// Close.
constexpr Writer::Options kNoTicks{.capacity = 1000, .flush_interval = 1h};

TEST(WriterTest, JobsOfManyProducersRunInQueueOrderPerProducer) {
  Recorder rec;
  Writer writer([&] { return rec.Flush(); }, kNoTicks);
  // The 2000 jobs exceed the capacity of 1000, so producers may also have to wait for room.
  constexpr int kProducers = 4, kJobs = 500;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kJobs; ++i) {
        // Gives each producer its own range: job 3 of producer 2 is 1003, and 1003 / 500 gives
        // back 2.
        int id = p * kJobs + i;
        ASSERT_TRUE(writer.Post([&rec, id] {
          rec.done.push_back(id);
          rec.pending.push_back(id);
          return Ok();
        }));
      }
    });
  }
  for (auto& t : producers) t.join();
  ASSERT_TRUE(writer.Flush());
  ASSERT_EQ(rec.done.size(), size_t{kProducers * kJobs});
  // Starts at -1 so that id 0, the first job of producer 0, counts as an increase.
  std::vector<int> last(kProducers, -1);
  for (int id : rec.done) {
    EXPECT_GT(id, last[id / kJobs]) << "producer " << id / kJobs << " out of order";
    last[id / kJobs] = id;
  }
  EXPECT_EQ(rec.flushed, rec.done) << "the barrier flushes after every earlier job";
}

TEST(WriterTest, TickFlushesWithoutABarrier) {
  std::atomic<int> flushes{0};
  Writer writer(
      [&] {
        ++flushes;
        return Ok();
      },
      {.capacity = 10, .flush_interval = 5ms});
  // The loop ends as soon as three flushes are seen; the two seconds only bound a failing run.
  auto deadline = std::chrono::steady_clock::now() + 2s;
  while (flushes < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_GE(flushes.load(), 3);
}

TEST(WriterTest, CloseRunsEveryQueuedJobAndFlushesThenRefusesWork) {
  Recorder rec;
  Writer writer([&] { return rec.Flush(); }, kNoTicks);
  std::atomic<bool> release{false};
  // Adds nothing to pending, which is why 100 and not 101 entries are expected at the end.
  ASSERT_TRUE(writer.Post([&] {
    while (!release) std::this_thread::sleep_for(1ms);  // keep the rest queued
    return Ok();
  }));
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(writer.Post([&rec, i] {
      rec.pending.push_back(i);
      return Ok();
    }));
  }
  // Close joins the writer thread, which is stuck until release is set, so it needs a thread of
  // its own here.
  std::thread closer([&] { EXPECT_TRUE(writer.Close()); });
  while (!writer.closed()) std::this_thread::sleep_for(1ms);
  Status late = writer.Post([] { return Ok(); });
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(Writer::IsClosedError(late.error()));
  // Returns at once although the writer is blocked, because a closed queue refuses the barrier
  // before any waiting on it.
  EXPECT_FALSE(writer.Flush().has_value());
  release = true;
  closer.join();
  EXPECT_EQ(rec.flushed.size(), 100u) << "every accepted job is flushed before Close returns";
  EXPECT_TRUE(writer.Close()) << "closing again is harmless";
}

// Two jobs fail before the first barrier, but only the first failure is kept, so "second failure"
// is never reported. Taking a failure clears it: the second Flush reports its own "disk full" and
// the third finds nothing.
TEST(WriterTest, FailuresReachTheNextFlushOnce) {
  int attempts = 0;
  Writer writer(
      [&]() -> Status {
        if (++attempts == 2) return Fail(Error("disk full"));
        return Ok();
      },
      kNoTicks);
  ASSERT_TRUE(writer.Post([]() -> Status { return Fail(Error("job failed")); }));
  ASSERT_TRUE(writer.Post([]() -> Status { return Fail(Error("second failure")); }));
  Status first = writer.Flush();  // flush #1 succeeds; the jobs failed
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().message(), "job failed");
  Status second = writer.Flush();  // flush #2 fails
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "disk full");
  EXPECT_TRUE(writer.Flush());
}

// No job is posted, so the error can only come from the flush that Run makes after the quit item.
TEST(WriterTest, CloseReportsTheFinalFlushFailure) {
  Writer writer([]() -> Status { return Fail(Error("cannot write")); }, kNoTicks);
  Status closed = writer.Close();
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().message(), "cannot write");
}

TEST(WriterTest, FullQueueMakesPostWait) {
  std::atomic<bool> started{false}, release{false};
  std::atomic<int> ran{0};
  // A null flush function is allowed; Run then skips the flush and barriers still complete.
  Writer writer(nullptr, {.capacity = 2, .flush_interval = 1h});
  ASSERT_TRUE(writer.Post([&] {
    started = true;
    while (!release) std::this_thread::sleep_for(1ms);
    ++ran;
    return Ok();
  }));
  // Once the writer holds the blocking job, the queue itself is empty.
  while (!started) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(writer.queued(), 0u);
  ASSERT_TRUE(writer.Post([&] {
    ++ran;
    return Ok();
  }));
  ASSERT_TRUE(writer.Post([&] {
    ++ran;
    return Ok();
  }));
  // Both slots are now taken, as the running job no longer counts, so the next Post has to wait.
  EXPECT_EQ(writer.queued(), 2u);
  std::atomic<bool> third_queued{false};
  std::thread producer([&] {
    EXPECT_TRUE(writer.Post([&] {
      ++ran;
      return Ok();
    }));
    third_queued = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(third_queued) << "Post must wait while the queue is full";
  release = true;
  producer.join();
  ASSERT_TRUE(writer.Flush());
  // The blocking job, the two queued ones and the one that had to wait.
  EXPECT_EQ(ran.load(), 4);
  EXPECT_EQ(writer.queued(), 0u);
}

}  // namespace
}  // namespace base::sqlite
