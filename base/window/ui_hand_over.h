// Work handed to the interface thread's event loop from other threads, under
// the rule every form of the window layer keeps: work handed over before the
// loop starts runs once it does; once the loop has ended it is dropped, and
// nobody waits for it.
#ifndef BASE_WINDOW_UI_HAND_OVER_H_
#define BASE_WINDOW_UI_HAND_OVER_H_

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace base::window {

class UiHandOver : public std::enable_shared_from_this<UiHandOver> {
 public:
  // Queues a job on the loop; safe from any thread.
  using Post = std::function<void(std::function<void()>)>;

  // The calling thread is the interface thread.
  static std::shared_ptr<UiHandOver> Create(Post post);

  bool OnUiThread() const { return std::this_thread::get_id() == ui_thread_; }
  // Runs `work` on the interface thread and waits for it; inline when called
  // there. False when the loop ended before the work ran: it never will.
  bool RunOnUi(const std::function<void()>& work);

  // Called by the loop's owner as the loop starts and once it has ended.
  void LoopStarts();
  void LoopEnded();
  bool loop_ended();

  // Waits until `done` holds (read under the hand-over's lock) or the loop has
  // ended; true when `done` held. For results the loop delivers later.
  bool WaitUntil(const std::function<bool()>& done);
  // Runs `update` under that lock and wakes the waiters.
  void Complete(const std::function<void()>& update);

 private:
  explicit UiHandOver(Post post) : post_(std::move(post)) {}

  Post post_;
  std::thread::id ui_thread_ = std::this_thread::get_id();
  std::mutex mu_;  // guards loop_ended_ and what waiters wait for
  std::condition_variable cv_;
  bool loop_ended_ = false;
};

}  // namespace base::window

#endif  // BASE_WINDOW_UI_HAND_OVER_H_
