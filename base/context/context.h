// Cancellation and deadlines for work that can be stopped.
//
// A Context is a cheap, copyable handle to shared cancellation state. Children
// made with WithCancel, WithDeadline or WithTimeout are cancelled with their
// parent. Blocking work registers a callback with OnCancel (to abort a transfer
// or kill a process at once) or polls Done(). Every cancellable operation takes
// a Context as its first argument.
#ifndef BASE_CONTEXT_CONTEXT_H_
#define BASE_CONTEXT_CONTEXT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/error/error.h"

namespace base {

namespace internal {
struct ContextState;
}

class Context;

// Cancels the context it was made with; safe to call from any thread, any number of times.
class CancelFunc {
 public:
  CancelFunc() = default;
  void operator()() const;
  // Cancels with a reason that becomes the text of Err().
  void Cancel(std::string reason) const;

 private:
  friend class Context;
  explicit CancelFunc(std::shared_ptr<internal::ContextState> state) : state_(std::move(state)) {}
  std::shared_ptr<internal::ContextState> state_;
};

// Unregisters a cancellation callback when destroyed. Destruction waits for a
// callback that is already running on another thread.
class CancelRegistration {
 public:
  CancelRegistration() = default;
  CancelRegistration(CancelRegistration&&) noexcept;
  CancelRegistration& operator=(CancelRegistration&&) noexcept;
  ~CancelRegistration();

 private:
  friend class Context;
  CancelRegistration(std::shared_ptr<internal::ContextState> state, uint64_t id)
      : state_(std::move(state)), id_(id) {}
  void Reset();
  std::shared_ptr<internal::ContextState> state_;
  uint64_t id_ = 0;
};

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never cancelled.
  static Context Background();

  Context() : Context(Background()) {}

  // A child that is cancelled by the returned function or with this context.
  std::pair<Context, CancelFunc> WithCancel() const;
  // A child that is also cancelled at `deadline` (with a deadline-exceeded error).
  std::pair<Context, CancelFunc> WithDeadline(Clock::time_point deadline) const;
  std::pair<Context, CancelFunc> WithTimeout(Clock::duration timeout) const;

  bool Done() const;
  // The reason once cancelled: kind kCanceled ("context canceled" or the reason
  // given to Cancel) or kDeadlineExceeded ("context deadline exceeded").
  std::optional<Error> Err() const;
  std::optional<Clock::time_point> Deadline() const;
  // Ok while the context is live; once cancelled, Err() as a failure, for
  // returning from work that stops on cancellation.
  Status Check() const;

  // Blocks until cancelled or `timeout` passed; returns true when cancelled.
  bool WaitFor(Clock::duration timeout) const;
  // Blocks until cancelled.
  void Wait() const;

  // Runs `callback` once when the context is cancelled (at once, on this
  // thread, when it already is). Keep the registration alive as long as the
  // callback may run.
  [[nodiscard]] CancelRegistration OnCancel(std::function<void()> callback) const;

 private:
  explicit Context(std::shared_ptr<internal::ContextState> state) : state_(std::move(state)) {}
  std::shared_ptr<internal::ContextState> state_;
};

}  // namespace base

#endif  // BASE_CONTEXT_CONTEXT_H_
