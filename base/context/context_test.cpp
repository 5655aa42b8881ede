/*
 * Builds small cancellation trees and checks what each handle reports once one of them is
 * cancelled. Cancel runs the callbacks on its own thread before returning, so a test that cancels
 * and then asserts needs no waiting. Where a timer or a second thread does the cancelling, the
 * test first blocks in Wait, WaitFor, a future or a join.
 */
#include "base/context/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundIsNeverDone) {
  Context ctx = Context::Background();
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Err().has_value());
  EXPECT_FALSE(ctx.WaitFor(1ms));
}

TEST(ContextTest, CancelReachesChildrenNotParents) {
  auto [parent, cancel_parent] = Context::Background().WithCancel();
  auto [child, cancel_child] = parent.WithCancel();
  auto [grandchild, unused] = child.WithCancel();
  // Links run from parent to child only: this call runs the callback that grandchild registered on
  // child, and nothing on parent.
  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_FALSE(parent.Done());
  // The link to child is still registered, so this calls child's Cancel again with "user abort".
  // That call returns early because `cancelled` is already set.
  cancel_parent.Cancel("user abort");
  ASSERT_TRUE(parent.Err().has_value());
  EXPECT_EQ(parent.Err()->message(), "user abort");
  EXPECT_EQ(parent.Err()->kind(), ErrorKind::kCanceled);
  EXPECT_EQ(child.Err()->message(), "context canceled");  // the first reason stays
}

TEST(ContextTest, CheckIsOkWhileLiveAndTheReasonOnceCancelled) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  EXPECT_TRUE(ctx.Check().has_value());
  cancel.Cancel("user stopped");
  Status checked = ctx.Check();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().message(), "user stopped");
  EXPECT_TRUE(checked.error().IsCanceled());

  // A zero timeout has passed by the timer's first check, but the cancel still happens on the
  // timer thread, so Wait must come before the checks.
  auto [timed, stop] = Context::Background().WithTimeout(std::chrono::milliseconds(0));
  timed.Wait();
  ASSERT_FALSE(timed.Check().has_value());
  EXPECT_TRUE(timed.Check().error().Is(ErrorKind::kDeadlineExceeded));
}

TEST(ContextTest, ParentReasonPassesToChildren) {
  auto [parent, cancel] = Context::Background().WithCancel();
  auto [child, unused] = parent.WithCancel();
  // The reason is stored before any callback starts, so the link callback can read it from the
  // parent and hand it to the child.
  cancel.Cancel("stop now");
  EXPECT_EQ(child.Err()->message(), "stop now");
}

TEST(ContextTest, DeadlineCancelsWithDeadlineExceeded) {
  auto [ctx, cancel] = Context::Background().WithTimeout(20ms);
  EXPECT_TRUE(ctx.Deadline().has_value());
  ctx.Wait();
  ASSERT_TRUE(ctx.Err().has_value());
  EXPECT_EQ(ctx.Err()->kind(), ErrorKind::kDeadlineExceeded);
  EXPECT_EQ(ctx.Err()->message(), "context deadline exceeded");
}

TEST(ContextTest, ChildInheritsEarlierDeadline) {
  auto [parent, c1] = Context::Background().WithTimeout(20ms);
  // Ten seconds is later than the inherited 20 ms, so the child keeps the parent's deadline and
  // starts no timer. Its Wait ends through the link when the parent's timer fires.
  auto [child, c2] = parent.WithTimeout(10s);
  EXPECT_EQ(*child.Deadline(), *parent.Deadline());
  child.Wait();
  EXPECT_EQ(child.Err()->kind(), ErrorKind::kDeadlineExceeded);
}

TEST(ContextTest, OnCancelRunsOnceAndImmediatelyWhenAlreadyCancelled) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  std::atomic<int> calls = 0;
  auto reg = ctx.OnCancel([&] { ++calls; });
  cancel();
  // The second call returns before it looks at the callbacks, so the count stays at 1.
  cancel();
  EXPECT_EQ(calls, 1);
  // The callback runs inside OnCancel on this thread, and the returned registration is empty.
  auto late = ctx.OnCancel([&] { ++calls; });
  EXPECT_EQ(calls, 2);
}

TEST(ContextTest, DroppedRegistrationDoesNotRun) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  bool ran = false;
  {
    auto reg = ctx.OnCancel([&] { ran = true; });
  }
  cancel();
  EXPECT_FALSE(ran);
}

// Cancel runs its callbacks one after another on the cancelling thread. A
// registration dropped while an earlier callback runs must not run later, and
// dropping the one that runs waits for it: the callback may use what the
// registration's owner frees next.
TEST(ContextTest, DroppingARegistrationDuringCancelNeverLeavesItsCallbackToRun) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  std::promise<void> first_running;
  std::promise<void> release_first;
  std::shared_future<void> released = release_first.get_future().share();
  std::atomic<bool> first_done = false;
  // Callbacks are kept in a map ordered by id, so the one registered first also runs first.
  auto first = std::make_unique<CancelRegistration>(ctx.OnCancel([&] {
    first_running.set_value();
    released.wait();
    first_done = true;
  }));
  std::atomic<bool> second_ran = false;
  auto second = std::make_unique<CancelRegistration>(ctx.OnCancel([&] { second_ran = true; }));

  std::jthread canceller([c = cancel] { c(); });
  // Past this point the first callback is running and the second is taken but not started, the two
  // states that the resets below tell apart.
  first_running.get_future().wait();
  second.reset();  // not started yet: removed, and returns without waiting
  // The release comes from another thread because first.reset() blocks this one. The delay gives
  // that reset time to be waiting.
  std::jthread releaser([&] {
    std::this_thread::sleep_for(20ms);
    release_first.set_value();
  });
  first.reset();  // running: waits until it has returned
  EXPECT_TRUE(first_done);
  canceller.join();
  EXPECT_FALSE(second_ran);
}

TEST(ContextTest, CallbackMayDropItsOwnRegistration) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  CancelRegistration reg;
  bool ran = false;
  reg = ctx.OnCancel([&] {
    ran = true;
    // The assignment ends in Unregister on the thread that runs the callback, which skips the wait
    // because `running_thread` matches.
    reg = CancelRegistration();  // would wait for itself forever
  });
  cancel();
  EXPECT_TRUE(ran);
}

TEST(ContextTest, CancelFromAnotherThreadWakesWaiter) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  std::jthread t([c = cancel] {
    std::this_thread::sleep_for(10ms);
    c();
  });
  // Ten seconds only bounds a failing run; the cancel wakes the wait after about 10 ms.
  EXPECT_TRUE(ctx.WaitFor(10s));
}

TEST(ContextTest, AbandonedDeadlineContextIsReleased) {
  for (int i = 0; i < 20; ++i) {
    // The timer thread locks its weak pointer for rounds of at most 100 ms, so the hour-long
    // deadline does not keep the state alive.
    auto [ctx, cancel] = Context::Background().WithTimeout(1h);
    (void)ctx;
  }
  SUCCEED();  // destruction joined every timer without waiting an hour
}

}  // namespace
}  // namespace base
