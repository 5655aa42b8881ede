// Batches embedded with several requests in flight against a loopback
// endpoint, handed back in order.
#include "clients/agent/desktop/internal/knowledge/embed_in_order.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/testing/result_matchers.h"
#include "clients/agent/desktop/internal/knowledge/service_fixture_test.h"

namespace desktop::knowledge {
namespace {

using ::base::testing::IsOk;
using ::testing::ElementsAre;
using testing::EmbeddingsEndpoint;
using ::testing::HasSubstr;
using testing::InFlight;
using testing::RecordedRequest;
using testing::Reply;
using testing::RequestInputs;

// Texts "t0", "t1", ...
std::vector<std::string> Texts(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("t" + std::to_string(i));
  return out;
}

// The number in the first input of a request ("t7" gives 7).
int FirstText(const RecordedRequest& r) {
  std::vector<std::string> inputs = RequestInputs(r);
  return inputs.empty() ? -1 : std::stoi(inputs.front().substr(1));
}

// Counts the requests that reached the endpoint, for a test to wait on.
class Arrivals {
 public:
  void Arrive() {
    std::lock_guard lock(mu_);
    ++count_;
    arrived_.notify_all();
  }
  // True once `n` requests arrived, waiting up to ten seconds.
  bool WaitFor(int n) {
    std::unique_lock lock(mu_);
    return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= n; });
  }

 private:
  std::mutex mu_;  // guards count_
  std::condition_variable arrived_;
  int count_ = 0;
};

class EmbedInOrderTest : public ::testing::Test {
 protected:
  EmbedInOrderOptions Options(int slots, std::shared_ptr<Embedder> embedder) {
    slots_ = std::make_unique<base::Semaphore>(slots);
    return {.slots = slots_.get(),
            .slots_count = slots,
            .embedder = [embedder] { return embedder; },
            .estimate = [](std::string_view t) { return static_cast<int64_t>(t.size() / 4); }};
  }
  // True when all `n` slots are free again.
  bool AllSlotsFree(int n) {
    auto [ctx, cancel] = base::Context::Background().WithTimeout(std::chrono::seconds(10));
    int taken = 0;
    while (taken < n && slots_->Acquire(ctx)) ++taken;
    for (int i = 0; i < taken; ++i) slots_->Release();
    return taken == n;
  }

  EmbeddingsEndpoint endpoint_;
  std::unique_ptr<base::Semaphore> slots_;
};

TEST_F(EmbedInOrderTest, BatchesGoOutTogetherAndComeBackInOrder) {
  // Four requests meet at the endpoint; the earliest batches answer last.
  auto in_flight = std::make_shared<InFlight>(4);
  endpoint_.set_script([in_flight](const RecordedRequest& r, int) -> std::optional<Reply> {
    in_flight->Enter();
    if (FirstText(r) < 4) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return std::nullopt;
  });
  const std::vector<std::string> texts = Texts(10);
  const PassageFeed feed(texts);
  std::vector<std::string> handed;
  EmbedInOrder(base::Context::Background(), feed, 1, Options(4, endpoint_.Embedder(1536, 2)),
               [&](EmbeddedBatch b) {
                 EXPECT_THAT(b.vectors, IsOk());
                 for (size_t i = b.start; i < b.end; ++i) {
                   EXPECT_EQ((*b.vectors)[i - b.start], testing::WordBuckets(texts[i], 16));
                 }
                 handed.push_back(std::to_string(b.start) + "-" + std::to_string(b.end));
                 return true;
               });
  EXPECT_THAT(handed, ElementsAre("1-3", "3-5", "5-7", "7-9", "9-10"));
  EXPECT_EQ(in_flight->most(), 4);
  EXPECT_TRUE(AllSlotsFree(4));
}

// Passages still arriving: the first batch goes out before the last passage
// is there, and the batches are those of the whole document.
TEST_F(EmbedInOrderTest, BatchesOfPassagesStillArrivingAreThoseOfTheWholeDocument) {
  auto arrivals = std::make_shared<Arrivals>();
  endpoint_.set_script([arrivals](const RecordedRequest&, int) -> std::optional<Reply> {
    arrivals->Arrive();
    return std::nullopt;
  });
  // Estimates 1, 2, 3, 4, 1, 2, ... with a budget of 5: batches of one or
  // two passages, each cut only once the passage after it is known.
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) texts.push_back(std::string(4 * (i % 4 + 1), 'a' + i));
  const EmbedInOrderOptions options = Options(4, endpoint_.Embedder(1536, 3, 5));
  const auto run = [&](const PassageFeed& feed) {
    std::vector<std::string> handed;
    EmbedInOrder(base::Context::Background(), feed, 0, options, [&](EmbeddedBatch b) {
      EXPECT_THAT(b.vectors, IsOk());
      handed.push_back(std::to_string(b.start) + "-" + std::to_string(b.end));
      return true;
    });
    return handed;
  };
  const std::vector<std::string> whole = run(PassageFeed(texts));
  EXPECT_THAT(whole, ElementsAre("0-2", "2-3", "3-5", "5-7", "7-9", "9-11", "11-12"));

  PassageFeed feed;
  std::jthread chunker([&] {
    feed.Add({texts.begin(), texts.begin() + 5});
    // The first batches are sent while the rest is still to come.
    EXPECT_TRUE(arrivals->WaitFor(2));
    for (size_t i = 5; i < texts.size(); ++i) feed.Add({texts[i]});
    feed.Close();
  });
  EXPECT_EQ(run(feed), whole);
  EXPECT_TRUE(AllSlotsFree(4));
}

// A document whose next batch is not whole yet holds no slot: another
// document meanwhile uses them all.
TEST_F(EmbedInOrderTest, WaitingForPassagesHoldsNoSlot) {
  auto in_flight = std::make_shared<InFlight>(2);
  endpoint_.set_script([in_flight](const RecordedRequest&, int) -> std::optional<Reply> {
    in_flight->Enter();
    return std::nullopt;
  });
  const EmbedInOrderOptions options = Options(2, endpoint_.Embedder(1536, 2));
  PassageFeed waiting;
  waiting.Add({"w0"});
  int waiting_handed = 0;
  std::jthread first([&] {
    EmbedInOrder(base::Context::Background(), waiting, 0, options, [&](EmbeddedBatch b) {
      EXPECT_THAT(b.vectors, IsOk());
      ++waiting_handed;
      return true;
    });
  });
  const PassageFeed other(Texts(8));
  int other_handed = 0;
  EmbedInOrder(base::Context::Background(), other, 0, options, [&](EmbeddedBatch b) {
    EXPECT_THAT(b.vectors, IsOk());
    ++other_handed;
    return true;
  });
  EXPECT_EQ(other_handed, 4);
  EXPECT_EQ(in_flight->most(), 2);
  waiting.Add({"w1", "w2"});
  waiting.Close();
  first.join();
  EXPECT_EQ(waiting_handed, 2);
  EXPECT_TRUE(AllSlotsFree(2));
}

TEST_F(EmbedInOrderTest, TwoDocumentsShareTheSlots) {
  auto in_flight = std::make_shared<InFlight>(3);
  endpoint_.set_script([in_flight](const RecordedRequest&, int) -> std::optional<Reply> {
    in_flight->Enter();
    return std::nullopt;
  });
  const EmbedInOrderOptions options = Options(3, endpoint_.Embedder(1536, 1));
  const std::vector<std::string> texts = Texts(12);
  const PassageFeed feed(texts);
  std::atomic<int> handed{0};
  {
    std::vector<std::jthread> documents;
    for (int d = 0; d < 2; ++d) {
      documents.emplace_back([&] {
        EmbedInOrder(base::Context::Background(), feed, 0, options, [&](EmbeddedBatch b) {
          EXPECT_THAT(b.vectors, IsOk());
          ++handed;
          return true;
        });
      });
    }
  }
  EXPECT_EQ(handed.load(), 24);
  EXPECT_EQ(in_flight->most(), 3);
  EXPECT_TRUE(AllSlotsFree(3));
}

TEST_F(EmbedInOrderTest, AFailedBatchEndsTheRunAfterTheBatchesBeforeIt) {
  // The batch of t4-t5 fails after the batches around it were answered.
  // Shared with the endpoint's threads, which may still answer a request the
  // run left behind.
  struct Seen {
    std::mutex mu;  // guards done
    std::condition_variable answered;
    std::set<int> done;
  };
  auto seen = std::make_shared<Seen>();
  endpoint_.set_script([seen](const RecordedRequest& r, int) -> std::optional<Reply> {
    const int first = FirstText(r);
    std::unique_lock lock(seen->mu);
    if (first == 4) {
      seen->answered.wait_for(lock, std::chrono::seconds(10),
                              [&] { return seen->done.count(2) && seen->done.count(6); });
      return Reply::Text("no such model", 404);
    }
    seen->done.insert(first);
    seen->answered.notify_all();
    return std::nullopt;
  });
  const std::vector<std::string> texts = Texts(20);
  const PassageFeed feed(texts);
  std::vector<std::string> handed;
  EmbedInOrder(base::Context::Background(), feed, 0, Options(4, endpoint_.Embedder(1536, 2)),
               [&](EmbeddedBatch b) {
                 handed.push_back(std::to_string(b.start) + "-" + std::to_string(b.end) +
                                  (b.vectors ? "" : " " + b.vectors.error().message()));
                 return true;
               });
  EXPECT_THAT(handed,
              ElementsAre("0-2", "2-4", "4-6 embed batch 0-2: embeddings API 404: no such model"));
  {
    std::lock_guard lock(seen->mu);
    EXPECT_TRUE(seen->done.count(6)) << "the batch after the failed one was not in flight";
  }
  EXPECT_TRUE(AllSlotsFree(4));
}

TEST_F(EmbedInOrderTest, RefusingABatchOrRemovingTheEmbedderStopsTheRun) {
  const std::vector<std::string> texts = Texts(8);
  const PassageFeed feed(texts);
  {
    std::vector<size_t> starts;
    EmbedInOrder(base::Context::Background(), feed, 0, Options(2, endpoint_.Embedder(1536, 1)),
                 [&](EmbeddedBatch b) {
                   starts.push_back(b.start);
                   return b.start < 3;
                 });
    EXPECT_THAT(starts, ElementsAre(0, 1, 2, 3));
    EXPECT_TRUE(AllSlotsFree(2));
  }
  {
    // The embedder is gone after three batches were formed.
    std::shared_ptr<Embedder> embedder = endpoint_.Embedder(1536, 1);
    std::atomic<int> asked{0};
    EmbedInOrderOptions options = Options(2, nullptr);
    options.embedder = [&]() -> std::shared_ptr<Embedder> {
      return ++asked <= 3 ? embedder : nullptr;
    };
    std::vector<size_t> starts;
    EmbedInOrder(base::Context::Background(), feed, 0, options, [&](EmbeddedBatch b) {
      starts.push_back(b.start);
      return true;
    });
    EXPECT_THAT(starts, ElementsAre(0, 1, 2));
    EXPECT_TRUE(AllSlotsFree(2));
  }
}

TEST_F(EmbedInOrderTest, CancellingStopsRequestsInFlightAndWaitingForSlots) {
  auto arrivals = std::make_shared<Arrivals>();
  endpoint_.set_script([arrivals](const RecordedRequest&, int) -> std::optional<Reply> {
    arrivals->Arrive();
    return Reply::Json("{}").WithholdHeaders();
  });
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  const std::vector<std::string> texts = Texts(6);
  const PassageFeed feed(texts);
  std::vector<std::string> handed;
  // Cancels once both slots hold a request the endpoint never answers.
  std::jthread stopper([arrivals, cancel = cancel] {
    (void)arrivals->WaitFor(2);
    cancel();
  });
  EmbedInOrder(ctx, feed, 0, Options(2, endpoint_.Embedder(1536, 1)), [&](EmbeddedBatch b) {
    handed.push_back(b.vectors ? "ok" : b.vectors.error().message());
    return true;
  });
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_THAT(handed[0], HasSubstr("context canceled"));
  EXPECT_LE(endpoint_.requests(), 2);
  EXPECT_TRUE(AllSlotsFree(2));
}

}  // namespace
}  // namespace desktop::knowledge
