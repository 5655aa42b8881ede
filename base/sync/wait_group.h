// Waits for a set of tasks to finish, in the manner of a Go WaitGroup.
#ifndef BASE_SYNC_WAIT_GROUP_H_
#define BASE_SYNC_WAIT_GROUP_H_

#include <condition_variable>
#include <mutex>

namespace base {

class WaitGroup {
 public:
  void Add(int n = 1) {
    std::lock_guard lock(mu_);
    count_ += n;
    if (count_ <= 0) cv_.notify_all();
  }
  void Done() { Add(-1); }
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return count_ <= 0; });
  }

 private:
  std::mutex mu_;  // guards count_
  std::condition_variable cv_;
  int count_ = 0;
};

}  // namespace base

#endif  // BASE_SYNC_WAIT_GROUP_H_
