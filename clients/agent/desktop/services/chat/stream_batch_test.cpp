#include "clients/agent/desktop/services/chat/stream_batch.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace desktop::services {
namespace {

using namespace std::chrono_literals;

// A batch on a manual clock whose sink records what it emits.
class BatchTest : public ::testing::Test {
 protected:
  std::vector<std::string> Sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  // Waits until the scheduler ran what fell due (its thread takes a moment).
  bool WaitSent(size_t n) {
    for (int i = 0; i < 2000; ++i) {
      if (Sent().size() >= n) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  std::shared_ptr<ManualSchedulerClock> clock_ = std::make_shared<ManualSchedulerClock>();
  std::shared_ptr<Scheduler> scheduler_ = std::make_shared<Scheduler>(clock_);
  std::mutex mu_;
  std::vector<std::string> sent_;
  StreamBatch batch_{scheduler_, [this](const std::string& t) {
                       std::lock_guard lock(mu_);
                       sent_.push_back(t);
                     }};
};

TEST_F(BatchTest, SilenceFlushesOnceSixtyMillisecondsAfterTheFirstByte) {
  batch_.Add(std::string(300, 'a'));
  clock_->Advance(30ms);
  batch_.Add(std::string(211, 'b'));  // 511 bytes: still waiting
  EXPECT_EQ(scheduler_->Pending(), 1u) << "an armed timer is not re-armed";
  clock_->Advance(29ms);
  std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(Sent().empty());
  clock_->Advance(1ms);
  ASSERT_TRUE(WaitSent(1));
  EXPECT_EQ(Sent()[0].size(), 511u);
  EXPECT_EQ(scheduler_->Pending(), 0u);
}

TEST_F(BatchTest, TableOfBatchingCases) {
  struct Case {
    const char* name;
    std::vector<std::string> adds;
    size_t sent_at_once;  // events before any timer
    size_t pending_timers;
  };
  const std::vector<Case> cases = {
      {"512 bytes at once, timer cancelled", {std::string(100, 'x'), std::string(412, 'y')}, 1, 0},
      {"one 512-byte delta", {std::string(512, 'z')}, 1, 0},
      {"an empty delta arms nothing", {""}, 0, 0},
      {"small deltas wait", {"a", "b", "c"}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    StreamBatch batch(scheduler_, [&](const std::string& t) { got.push_back(t); });
    for (const auto& a : c.adds) batch.Add(a);
    EXPECT_EQ(got.size(), c.sent_at_once);
    EXPECT_EQ(scheduler_->Pending(), c.pending_timers);
    batch.Flush();
    EXPECT_EQ(scheduler_->Pending(), 0u) << "a flush stops the timer";
    std::string all;
    for (const auto& g : got) all += g;
    std::string want;
    for (const auto& a : c.adds) want += a;
    EXPECT_EQ(all, want);
  }
}

TEST_F(BatchTest, ADestroyedBatchLeavesNoTimerBehind) {
  {
    StreamBatch batch(scheduler_, [](const std::string&) { ADD_FAILURE() << "no flush"; });
    batch.Add("pending");
    EXPECT_EQ(scheduler_->Pending(), 1u);
  }
  EXPECT_EQ(scheduler_->Pending(), 0u);
  clock_->Advance(100ms);
}

// Eight feeders on one batch with a real clock: every byte arrives once, in
// each feeder's order, and sink calls never overlap.
TEST(StreamBatchConcurrency, EightFeedersKeepOrderWithoutOverlap) {
  auto scheduler = std::make_shared<Scheduler>();
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::string all;
  StreamBatch batch(scheduler, [&](const std::string& t) {
    if (inside.fetch_add(1) != 0) overlap = true;
    all += t;
    inside.fetch_sub(1);
  });
  std::vector<std::thread> feeders;
  for (int f = 0; f < 8; ++f) {
    feeders.emplace_back([&batch, f] {
      for (int i = 0; i < 200; ++i) batch.Add(fmt::format("<{}:{}>", f, i));
    });
  }
  for (auto& t : feeders) t.join();
  batch.Flush();
  EXPECT_FALSE(overlap);
  for (int f = 0; f < 8; ++f) {
    size_t last = 0;
    for (int i = 0; i < 200; ++i) {
      size_t at = all.find(fmt::format("<{}:{}>", f, i));
      ASSERT_NE(at, std::string::npos);
      EXPECT_GE(at, last);
      last = at;
    }
  }
}

}  // namespace
}  // namespace desktop::services
