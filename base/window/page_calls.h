// The page's bound calls, each on a thread of its own for as long as its
// method runs, counted so that the program can wait for them when it quits.
#ifndef BASE_WINDOW_PAGE_CALLS_H_
#define BASE_WINDOW_PAGE_CALLS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/error/error.h"
#include "base/window/bridge_protocol.h"
#include "base/window/window.h"

namespace base::window {

class PageCalls {
 public:
  // Gets a call's result on the call's thread.
  using Done = std::function<void(int64_t call_id, base::Result<std::string> result)>;

  explicit PageCalls(CallHandler handler);

  bool has_handler() const { return static_cast<bool>(shared_->handler); }
  // Runs `call` (a request of kind kCall) on a thread of its own.
  void Start(PageRequest call, Done done);
  // Waits up to `limit` for calls still running; true when none is left.
  bool Wait(std::chrono::milliseconds limit);

 private:
  // Shared with the call threads, which may outlive this object.
  struct Shared {
    CallHandler handler;
    std::mutex mu;  // guards running
    std::condition_variable cv;
    int running = 0;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace base::window

#endif  // BASE_WINDOW_PAGE_CALLS_H_
