#include "base/context/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace base {
namespace internal {

struct ContextState : std::enable_shared_from_this<ContextState> {
  // Guards every field below.
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
  std::optional<Error> err;
  std::optional<Context::Clock::time_point> deadline;
  uint64_t next_id = 1;
  std::map<uint64_t, std::function<void()>> callbacks;
  // Callbacks Cancel has taken out of `callbacks` and not yet started. Each
  // is started under the lock, so an Unregister that comes first removes it
  // here and it never runs; one that comes later waits for it.
  std::map<uint64_t, std::function<void()>> taken;
  // The id of the callback running right now, and the thread running it.
  uint64_t running_id = 0;
  std::thread::id running_thread;
  std::condition_variable callback_done;
  // Parent registration, so a cancelled parent cancels this context.
  CancelRegistration parent_link;
  // Waits for the deadline; owned here, joined on cancel or destruction.
  std::jthread timer;

  ~ContextState() {
    if (timer.joinable()) {
      timer.request_stop();
      if (timer.get_id() == std::this_thread::get_id()) {
        timer.detach();
      } else {
        timer.join();
      }
    }
  }

  void Cancel(Error error) {
    {
      std::lock_guard lock(mu);
      if (cancelled) return;
      cancelled = true;
      err = std::move(error);
      taken.swap(callbacks);
      cv.notify_all();
    }
    for (;;) {
      std::function<void()> callback;
      {
        std::lock_guard lock(mu);
        if (taken.empty()) break;
        auto next = taken.begin();
        running_id = next->first;
        running_thread = std::this_thread::get_id();
        callback = std::move(next->second);
        taken.erase(next);
      }
      callback();
      callback = nullptr;
      {
        std::lock_guard lock(mu);
        running_id = 0;
      }
      callback_done.notify_all();
    }
  }

  void Unregister(uint64_t id) {
    // Declared before the lock, so destroyed after it is released: what a
    // callback holds may itself unregister from this context.
    std::function<void()> dropped;
    std::unique_lock lock(mu);
    for (auto* from : {&callbacks, &taken}) {
      if (auto it = from->find(id); it != from->end()) {
        dropped = std::move(it->second);
        from->erase(it);
      }
    }
    // A callback already started may be running: wait for it, unless this
    // very thread is running it (unregistering from inside).
    callback_done.wait(
        lock, [&] { return running_id != id || running_thread == std::this_thread::get_id(); });
  }
};

}  // namespace internal

using internal::ContextState;

namespace {
Error CanceledError(std::string reason) { return Error(std::move(reason), ErrorKind::kCanceled); }
}  // namespace

void CancelFunc::operator()() const {
  if (state_) state_->Cancel(CanceledError("context canceled"));
}

void CancelFunc::Cancel(std::string reason) const {
  if (state_) state_->Cancel(CanceledError(std::move(reason)));
}

CancelRegistration::CancelRegistration(CancelRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
  other.id_ = 0;
}

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
  if (this != &other) {
    Reset();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

CancelRegistration::~CancelRegistration() { Reset(); }

void CancelRegistration::Reset() {
  if (state_ && id_ != 0) state_->Unregister(id_);
  state_.reset();
  id_ = 0;
}

Context Context::Background() {
  static const std::shared_ptr<ContextState> background = std::make_shared<ContextState>();
  return Context(background);
}

std::pair<Context, CancelFunc> Context::WithCancel() const {
  auto child = std::make_shared<ContextState>();
  {
    std::lock_guard lock(state_->mu);
    child->deadline = state_->deadline;
  }
  std::weak_ptr<ContextState> weak = child;
  // Registering after the child exists: a cancelled parent cancels at once.
  std::weak_ptr<ContextState> parent_weak = state_;
  auto link = OnCancel([weak, parent_weak] {
    auto c = weak.lock();
    auto parent = parent_weak.lock();
    if (!c) return;
    std::optional<Error> why;
    if (parent) {
      std::lock_guard lock(parent->mu);
      why = parent->err;
    }
    c->Cancel(why.value_or(CanceledError("context canceled")));
  });
  {
    std::lock_guard lock(child->mu);
    child->parent_link = std::move(link);
  }
  return {Context(child), CancelFunc(child)};
}

std::pair<Context, CancelFunc> Context::WithDeadline(Clock::time_point deadline) const {
  auto [ctx, cancel] = WithCancel();
  auto& state = ctx.state_;
  bool earlier;
  {
    std::lock_guard lock(state->mu);
    earlier = !state->deadline || deadline < *state->deadline;
    if (earlier) state->deadline = deadline;
  }
  if (earlier) {
    std::weak_ptr<ContextState> weak = state;
    state->timer = std::jthread([weak, deadline](std::stop_token stop) {
      // Holds the state only while checking, so an abandoned context can still
      // be destroyed before its deadline.
      while (!stop.stop_requested()) {
        auto s = weak.lock();
        if (!s) return;
        std::unique_lock lock(s->mu);
        if (s->cancelled) return;
        if (Clock::now() >= deadline) {
          lock.unlock();
          s->Cancel(Error("context deadline exceeded", ErrorKind::kDeadlineExceeded));
          return;
        }
        s->cv.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
      }
    });
  }
  return {ctx, cancel};
}

std::pair<Context, CancelFunc> Context::WithTimeout(Clock::duration timeout) const {
  return WithDeadline(Clock::now() + timeout);
}

bool Context::Done() const {
  std::lock_guard lock(state_->mu);
  return state_->cancelled;
}

std::optional<Error> Context::Err() const {
  std::lock_guard lock(state_->mu);
  return state_->err;
}

Status Context::Check() const {
  std::optional<Error> err = Err();
  if (err.has_value()) return Fail(*std::move(err));
  return Ok();
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

bool Context::WaitFor(Clock::duration timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->cancelled; });
}

void Context::Wait() const {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->cancelled; });
}

CancelRegistration Context::OnCancel(std::function<void()> callback) const {
  {
    std::unique_lock lock(state_->mu);
    if (!state_->cancelled) {
      uint64_t id = state_->next_id++;
      state_->callbacks.emplace(id, std::move(callback));
      return CancelRegistration(state_, id);
    }
  }
  callback();
  return CancelRegistration();
}

}  // namespace base
