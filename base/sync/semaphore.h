// A counting semaphore whose waiters give up when their context ends, for
// bounding how many tasks of one call run at once.
#ifndef BASE_SYNC_SEMAPHORE_H_
#define BASE_SYNC_SEMAPHORE_H_

#include <condition_variable>
#include <mutex>

#include "base/context/context.h"

namespace base {

class Semaphore {
 public:
  explicit Semaphore(int slots) : free_(slots) {}

  // Takes a slot; false, taking none, once `ctx` has ended.
  bool Acquire(const Context& ctx) {
    auto wake = ctx.OnCancel([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return free_ > 0 || ctx.Done(); });
    if (free_ > 0 && !ctx.Done()) {
      --free_;
      return true;
    }
    return false;
  }

  void Release() {
    std::lock_guard lock(mu_);
    ++free_;
    cv_.notify_one();
  }

 private:
  std::mutex mu_;  // guards free_
  std::condition_variable cv_;
  int free_;
};

}  // namespace base

#endif  // BASE_SYNC_SEMAPHORE_H_
