/*
 * Runs one-shot timers on a single thread and uses them to gather streamed text into larger
 * pieces. The timer, a full buffer and an outside Flush all end in FlushLocked, which disarms the
 * timer and calls the sink. A batch takes its own lock first and the scheduler's second; Loop
 * releases the scheduler's lock before it runs a task, so the task can take the batch's lock
 * without a deadlock.
 */
#include "clients/agent/desktop/services/chat/stream_batch.h"

#include <utility>

namespace desktop::services {

SchedulerClock::TimePoint ManualSchedulerClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

void ManualSchedulerClock::Advance(std::chrono::nanoseconds by) {
  Scheduler* scheduler;
  {
    std::lock_guard lock(mu_);
    now_ += std::chrono::duration_cast<SchedulerClock::TimePoint::duration>(by);
    scheduler = scheduler_;
  }
  // Called after the clock's lock is released: Loop holds the scheduler's lock while it reads the
  // clock, so poking under the clock's lock would take the two in opposite order.
  if (scheduler != nullptr) scheduler->Poke();
}

void ManualSchedulerClock::Attach(Scheduler* scheduler) {
  std::lock_guard lock(mu_);
  scheduler_ = scheduler;
}

Scheduler::Scheduler(std::shared_ptr<SchedulerClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<SystemSchedulerClock>()) {
  if (auto* manual = dynamic_cast<ManualSchedulerClock*>(clock_.get())) manual->Attach(this);
  thread_ = std::thread([this] { Loop(); });
}

// Timers still pending are dropped without running; a task already under way finishes before join
// returns.
Scheduler::~Scheduler() {
  if (auto* manual = dynamic_cast<ManualSchedulerClock*>(clock_.get())) manual->Attach(nullptr);
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

std::shared_ptr<Scheduler> Scheduler::Shared() {
  // The pointer is never deleted, so the shared thread is not stopped and joined during static
  // destruction.
  static auto* shared = new std::shared_ptr<Scheduler>(std::make_shared<Scheduler>());
  return *shared;
}

Scheduler::TimerId Scheduler::After(std::chrono::nanoseconds delay, std::function<void()> task) {
  auto due = clock_->Now() + std::chrono::duration_cast<SchedulerClock::TimePoint::duration>(delay);
  TimerId id;
  {
    std::lock_guard lock(mu_);
    id = next_id_++;
    timers_.emplace(due, std::make_pair(id, std::move(task)));
  }
  cv_.notify_all();
  return id;
}

bool Scheduler::Cancel(TimerId id) {
  std::lock_guard lock(mu_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == id) {
      timers_.erase(it);
      cv_.notify_all();
      return true;
    }
  }
  return false;
}

void Scheduler::WaitIdle(TimerId id) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return running_ != id; });
}

size_t Scheduler::Pending() const {
  std::lock_guard lock(mu_);
  return timers_.size();
}

bool Scheduler::WaitForPending(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return timers_.size() >= n; });
}

// The empty lock matters: Loop holds mu_ from reading the clock until it waits, so the
// notification cannot fall between the two and be lost.
void Scheduler::Poke() {
  { std::lock_guard lock(mu_); }
  cv_.notify_all();
}

void Scheduler::Loop() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    if (timers_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto due = timers_.begin()->first;
    auto now = clock_->Now();
    if (now < due) {
      if (clock_->Manual()) {
        cv_.wait(lock);
      } else {
        cv_.wait_for(lock, due - now);
      }
      continue;
    }
    // Once extracted, the timer can no longer be cancelled. running_ is set under the same lock,
    // so a failed Cancel followed by WaitIdle catches a task that is still running.
    auto node = timers_.extract(timers_.begin());
    running_ = node.mapped().first;
    lock.unlock();
    node.mapped().second();
    lock.lock();
    // Ids start at 1, so 0 matches no timer and releases a WaitIdle.
    running_ = 0;
    cv_.notify_all();
  }
}

StreamBatch::StreamBatch(std::shared_ptr<Scheduler> scheduler, Sink sink)
    : scheduler_(scheduler ? std::move(scheduler) : Scheduler::Shared()), sink_(std::move(sink)) {}

StreamBatch::~StreamBatch() {
  Scheduler::TimerId id;
  std::vector<Scheduler::TimerId> started;
  {
    std::lock_guard lock(mu_);
    id = std::exchange(timer_, 0);
    started = std::move(started_);
  }
  if (id != 0 && !scheduler_->Cancel(id)) started.push_back(id);
  // Waits without mu_, because OnTimer needs that lock to finish.
  for (Scheduler::TimerId s : started) scheduler_->WaitIdle(s);
}

void StreamBatch::Add(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard lock(mu_);
  buf_.append(text);
  // The whole buffer goes out, not a 512-byte piece: 500 bytes plus 20 sends 520.
  if (buf_.size() >= kBatchFlushBytes) {
    FlushLocked();
    return;
  }
  // An armed timer is left alone, so steady small additions do not push the deadline back.
  if (timer_ == 0) {
    // The id is only known after After returns; the task checks it under mu_,
    // which this thread holds until timer_ is set.
    auto id = std::make_shared<Scheduler::TimerId>(0);
    timer_ = scheduler_->After(kBatchDelay, [this, id] { OnTimer(id); });
    *id = timer_;
  }
}

void StreamBatch::Flush() {
  std::lock_guard lock(mu_);
  FlushLocked();
}

void StreamBatch::FlushLocked() {
  if (timer_ != 0) {
    // A timer that already started finds timer_ changed and does nothing.
    if (!scheduler_->Cancel(timer_)) started_.push_back(timer_);
    timer_ = 0;
  }
  if (buf_.empty()) return;
  std::string text = std::move(buf_);
  buf_.clear();
  sink_(text);
}

void StreamBatch::OnTimer(const std::shared_ptr<Scheduler::TimerId>& id) {
  std::lock_guard lock(mu_);
  std::erase(started_, *id);
  // If timer 7 had started when Flush set timer_ to 0 and a later Add armed timer 8, task 7
  // returns here and the new text waits for timer 8.
  if (timer_ != *id) return;
  FlushLocked();
}

}  // namespace desktop::services
