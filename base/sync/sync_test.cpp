#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/sync/channel.h"
#include "base/sync/semaphore.h"
#include "base/sync/wait_group.h"

namespace base {
namespace {

TEST(ChannelTest, UnbufferedSendWaitsForReceiver) {
  Channel<int> ch;
  std::atomic<bool> sent = false;
  std::jthread producer([&] {
    ch.Send(7);
    sent = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(sent);  // nobody took it yet
  EXPECT_EQ(ch.Receive(), 7);
  producer.join();
  EXPECT_TRUE(sent);
}

TEST(ChannelTest, CloseDrainsThenEnds) {
  Channel<std::string> ch(4);
  EXPECT_TRUE(ch.Send("a"));
  EXPECT_TRUE(ch.Send("b"));
  ch.Close();
  EXPECT_FALSE(ch.Send("c"));
  EXPECT_EQ(ch.Receive(), "a");
  EXPECT_EQ(ch.Receive(), "b");
  EXPECT_EQ(ch.Receive(), std::nullopt);
}

TEST(ChannelTest, CloseReleasesBlockedSender) {
  Channel<int> ch;
  std::jthread producer([&] { EXPECT_FALSE(ch.Send(1)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ch.Close();
}

TEST(ChannelTest, ReceiveEndsWithContext) {
  Channel<int> ch;
  auto [ctx, cancel] = Context::Background().WithCancel();
  std::jthread canceller([c = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    c();
  });
  bool cancelled = false;
  EXPECT_EQ(ch.Receive(ctx, &cancelled), std::nullopt);
  EXPECT_TRUE(cancelled);
  ch.Close();
  EXPECT_EQ(ch.Receive(ctx, &cancelled), std::nullopt);
}

TEST(ChannelTest, ReceiveWithContextTakesValues) {
  Channel<int> ch(1);
  ch.Send(5);
  bool cancelled = true;
  EXPECT_EQ(ch.Receive(Context::Background(), &cancelled), 5);
  EXPECT_FALSE(cancelled);
}

TEST(ChannelTest, ManyProducersDeliverEverythingInPerProducerOrder) {
  Channel<int> ch;
  WaitGroup wg;
  constexpr int kProducers = 4, kEach = 500;
  std::vector<std::jthread> producers;
  for (int p = 0; p < kProducers; ++p) {
    wg.Add();
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) ch.Send(p * kEach + i);
      wg.Done();
    });
  }
  std::jthread closer([&] {
    wg.Wait();
    ch.Close();
  });
  std::vector<int> last(kProducers, -1);
  int count = 0;
  while (auto v = ch.Receive()) {
    int p = *v / kEach;
    EXPECT_GT(*v, last[p]);
    last[p] = *v;
    ++count;
  }
  EXPECT_EQ(count, kProducers * kEach);
}

// Batches larger and smaller than the channel, against receivers that keep
// up and receivers that lag: every value arrives once, in each producer's
// order, and no sender or receiver is left waiting for a wake-up.
TEST(ChannelTest, SendAllDeliversEveryBatchInOrder) {
  struct Case {
    size_t capacity;
    int batch;
    bool slow_receiver;
  };
  const Case cases[] = {{0, 3, false}, {1, 1, false},  {1, 5, true},     {8, 3, false},
                        {8, 20, true}, {256, 7, true}, {256, 600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", batches of " << c.batch);
    Channel<int> ch(c.capacity);
    WaitGroup wg;
    constexpr int kProducers = 3, kEach = 1200;
    std::vector<std::jthread> producers;
    for (int p = 0; p < kProducers; ++p) {
      wg.Add();
      producers.emplace_back([&, p] {
        std::vector<int> batch;
        for (int i = 0; i < kEach; ++i) {
          batch.push_back(p * kEach + i);
          if (static_cast<int>(batch.size()) == c.batch || i + 1 == kEach) {
            EXPECT_TRUE(ch.SendAll(batch));
            EXPECT_TRUE(batch.empty());
          }
        }
        wg.Done();
      });
    }
    std::jthread closer([&] {
      wg.Wait();
      ch.Close();
    });
    std::vector<int> last(kProducers, -1);
    int count = 0;
    bool cancelled = false;
    while (auto v = ch.Receive(Context::Background(), &cancelled)) {
      const int p = *v / kEach;
      EXPECT_GT(*v, last[p]);
      last[p] = *v;
      ++count;
      if (c.slow_receiver && count % 97 == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    EXPECT_EQ(count, kProducers * kEach);
  }
}

TEST(ChannelTest, SendAllOnAClosedChannelDropsTheRest) {
  Channel<int> ch(2);
  std::vector<int> values = {1, 2, 3, 4};
  std::jthread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ch.Close();
  });
  EXPECT_FALSE(ch.SendAll(values));  // two fit, then it waits for room until the close
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(ch.Receive(), 1);
  EXPECT_EQ(ch.Receive(), 2);
  EXPECT_EQ(ch.Receive(), std::nullopt);
  values = {5};
  EXPECT_FALSE(ch.SendAll(values));
}

TEST(SemaphoreTest, WaiterGivesUpWhenItsContextEndsAndAReleaseLetsTheNextIn) {
  Semaphore slots(1);
  ASSERT_TRUE(slots.Acquire(Context::Background()));
  auto [ctx, cancel] = Context::Background().WithCancel();
  std::jthread canceller([c = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    c();
  });
  EXPECT_FALSE(slots.Acquire(ctx));
  slots.Release();
  EXPECT_TRUE(slots.Acquire(Context::Background()));
}

}  // namespace
}  // namespace base
