// Bound calls run each on a thread of its own, their results reach the
// caller's function, and quitting can wait for calls still running.
#include "base/window/page_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace base::window {
namespace {

using namespace std::chrono_literals;

PageRequest Call(int64_t call_id, std::string method) {
  PageRequest call;
  call.call_id = call_id;
  call.method = std::move(method);
  call.args_json = "[]";
  return call;
}

TEST(PageCalls, ASlowCallDoesNotHoldUpTheOthers) {
  std::mutex mu;  // guards release, results and threads
  std::condition_variable cv;
  bool release = false;
  std::map<int64_t, std::string> results;
  std::map<int64_t, std::thread::id> threads;
  PageCalls calls(
      [&](uint32_t, std::string_view method, std::string_view) -> base::Result<std::string> {
        if (method == "S.Slow") {
          std::unique_lock lock(mu);
          cv.wait(lock, [&] { return release; });
          return std::string("\"slow\"");
        }
        if (method == "S.Fail") return base::Fail("it broke");
        return std::string("\"fast\"");
      });
  auto done = [&](int64_t call_id, base::Result<std::string> result) {
    std::lock_guard lock(mu);
    results[call_id] = result ? *result : "error: " + result.error().message();
    threads[call_id] = std::this_thread::get_id();
    cv.notify_all();
  };
  calls.Start(Call(1, "S.Slow"), done);
  calls.Start(Call(2, "S.Fast"), done);
  calls.Start(Call(3, "S.Fail"), done);
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return results.size() == 2; });
    EXPECT_EQ(results[2], "\"fast\"");
    EXPECT_EQ(results[3], "error: it broke");
    EXPECT_NE(threads[2], std::this_thread::get_id());
  }
  // The slow call still runs: quitting finds it.
  EXPECT_FALSE(calls.Wait(0ms));
  {
    std::lock_guard lock(mu);
    release = true;
    cv.notify_all();
  }
  EXPECT_TRUE(calls.Wait(600s));
  std::lock_guard lock(mu);
  EXPECT_EQ(results[1], "\"slow\"");
}

}  // namespace
}  // namespace base::window
