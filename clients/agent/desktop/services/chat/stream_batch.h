// Batching of streamed text for the page, and the one timer thread every
// batch shares.
//
// A batch hands its text to its sink when 512 bytes have gathered, 60 ms after
// the first byte no flush has sent, or when flushed from outside. The sink
// runs under the batch's lock, so the texts of one batch arrive in order and
// never overlap.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_STREAM_BATCH_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_STREAM_BATCH_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace desktop::services {

// The time the scheduler runs on.
class SchedulerClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~SchedulerClock() = default;
  virtual TimePoint Now() const = 0;
  // A manual clock wakes the scheduler itself when it moves.
  virtual bool Manual() const { return false; }
};

class SystemSchedulerClock : public SchedulerClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

class Scheduler;

// A clock that moves only when told; Advance runs the timers that fell due.
class ManualSchedulerClock : public SchedulerClock {
 public:
  TimePoint Now() const override;
  bool Manual() const override { return true; }
  void Advance(std::chrono::nanoseconds by);
  void Attach(Scheduler* scheduler);

 private:
  mutable std::mutex mu_;  // guards now_ and scheduler_
  TimePoint now_{};
  Scheduler* scheduler_ = nullptr;
};

// One thread that runs one-shot timers in due order.
class Scheduler {
 public:
  using TimerId = uint64_t;
  explicit Scheduler(std::shared_ptr<SchedulerClock> clock = nullptr);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  TimerId After(std::chrono::nanoseconds delay, std::function<void()> task);
  // Drops a timer that has not started; false when it already ran or runs.
  bool Cancel(TimerId id);
  // Waits until a timer that is running has ended (never call from a task).
  void WaitIdle(TimerId id);
  size_t Pending() const;
  // Blocks until at least `n` timers are pending or `timeout` passed.
  bool WaitForPending(size_t n, std::chrono::milliseconds timeout) const;
  // Wakes the thread to look at the clock again.
  void Poke();
  SchedulerClock& clock() const { return *clock_; }

  // The process's scheduler on the system clock.
  static std::shared_ptr<Scheduler> Shared();

 private:
  void Loop();

  std::shared_ptr<SchedulerClock> clock_;
  mutable std::mutex mu_;  // guards every member below
  mutable std::condition_variable cv_;
  std::multimap<SchedulerClock::TimePoint, std::pair<TimerId, std::function<void()>>> timers_;
  TimerId next_id_ = 1;
  TimerId running_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

inline constexpr size_t kBatchFlushBytes = 512;
inline constexpr std::chrono::milliseconds kBatchDelay{60};

class StreamBatch {
 public:
  using Sink = std::function<void(const std::string& text)>;
  StreamBatch(std::shared_ptr<Scheduler> scheduler, Sink sink);
  // Cancels an armed timer and waits for one that runs; unsent text is dropped.
  ~StreamBatch();
  StreamBatch(const StreamBatch&) = delete;
  StreamBatch& operator=(const StreamBatch&) = delete;

  void Add(std::string_view text);
  void Flush();

 private:
  void FlushLocked();
  void OnTimer(const std::shared_ptr<Scheduler::TimerId>& id);

  const std::shared_ptr<Scheduler> scheduler_;
  const Sink sink_;
  std::mutex mu_;  // guards buf_ and timer_; held while the sink runs
  std::string buf_;
  Scheduler::TimerId timer_ = 0;  // 0: none armed
  // Timers dropped while already running; the destructor waits for them.
  std::vector<Scheduler::TimerId> started_;
};

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_STREAM_BATCH_H_
