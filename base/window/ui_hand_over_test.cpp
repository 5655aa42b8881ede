// The hand-over rules over a loop of the test's own: work handed over before
// the loop starts runs on the interface thread once it does, and work handed
// over after it ended is dropped without anyone waiting for it.
#include "base/window/ui_hand_over.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <optional>

namespace base::window {
namespace {

// A loop on the test's thread that runs posted jobs until it is told to end.
class TestLoop {
 public:
  TestLoop()
      : hand_over_(UiHandOver::Create([this](std::function<void()> job) {
          std::lock_guard lock(mu_);
          jobs_.push_back(std::move(job));
          cv_.notify_all();
        })) {}

  void Run() {
    hand_over_->LoopStarts();
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !jobs_.empty() || quit_; });
        if (jobs_.empty()) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
    hand_over_->LoopEnded();
  }
  // On the loop's thread.
  void Quit() {
    std::lock_guard lock(mu_);
    quit_ = true;
  }

  UiHandOver& hand_over() { return *hand_over_; }

 private:
  std::mutex mu_;  // guards jobs_ and quit_
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool quit_ = false;
  std::shared_ptr<UiHandOver> hand_over_;
};

TEST(UiHandOver, WorkHandedOverBeforeTheLoopRunsOnTheInterfaceThread) {
  TestLoop loop;
  std::atomic<bool> handing{false};
  std::optional<std::thread::id> ran_on;
  std::thread early([&] {
    handing = true;
    EXPECT_TRUE(loop.hand_over().RunOnUi([&] { ran_on = std::this_thread::get_id(); }));
    EXPECT_TRUE(loop.hand_over().RunOnUi([&] { loop.Quit(); }));
  });
  while (!handing) std::this_thread::yield();
  loop.Run();
  early.join();
  ASSERT_TRUE(ran_on.has_value());
  EXPECT_EQ(*ran_on, std::this_thread::get_id());
}

TEST(UiHandOver, AfterTheLoopEndedWorkIsDroppedAndWaitersGiveUp) {
  TestLoop loop;
  std::thread quitter([&] { loop.hand_over().RunOnUi([&] { loop.Quit(); }); });
  loop.Run();
  quitter.join();
  std::atomic<bool> ran{false};
  bool handed = true;
  bool waited = true;
  std::thread late([&] {
    handed = loop.hand_over().RunOnUi([&] { ran = true; });
    waited = loop.hand_over().WaitUntil([] { return false; });
  });
  late.join();
  EXPECT_FALSE(handed);
  EXPECT_FALSE(waited);
  EXPECT_FALSE(ran);
  // On the interface thread work still runs inline.
  EXPECT_TRUE(loop.hand_over().RunOnUi([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(UiHandOver, AWaiterSeesWhatTheLoopCompletes) {
  TestLoop loop;
  bool done = false;  // guarded by the hand-over's lock
  bool seen = false;
  std::thread waiter([&] {
    loop.hand_over().RunOnUi([&] {
      // Delivered later by the loop, as a view's script result is.
      loop.hand_over().RunOnUi([] {});
      loop.hand_over().Complete([&] { done = true; });
    });
    seen = loop.hand_over().WaitUntil([&] { return done; });
    loop.hand_over().RunOnUi([&] { loop.Quit(); });
  });
  loop.Run();
  waiter.join();
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace base::window
