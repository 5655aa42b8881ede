#include "base/window/page_calls.h"

#include <thread>

#include "base/memory/release.h"

namespace base::window {

PageCalls::PageCalls(CallHandler handler) : shared_(std::make_shared<Shared>()) {
  shared_->handler = std::move(handler);
}

void PageCalls::Start(PageRequest call, Done done) {
  {
    std::lock_guard lock(shared_->mu);
    ++shared_->running;
  }
  std::thread([shared = shared_, call = std::move(call), done = std::move(done)] {
    auto result = shared->handler(call.method_id, call.method, call.args_json);
    // The pieces a long answer was built from are freed by now but still
    // resident in this thread's heap. They go back to the system once the
    // answer is on its way, not before it.
    const bool long_answer = result && result->size() >= kLongAnswerBytes;
    done(call.call_id, std::move(result));
    if (long_answer) base::ReturnFreedMemory();
    std::lock_guard lock(shared->mu);
    --shared->running;
    shared->cv.notify_all();
  }).detach();
}

bool PageCalls::Wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(shared_->mu);
  return shared_->cv.wait_for(lock, limit, [&] { return shared_->running == 0; });
}

}  // namespace base::window
