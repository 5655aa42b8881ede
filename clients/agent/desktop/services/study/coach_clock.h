// The study coach's time: a clock and a wait that a stop signal cuts short,
// so tests can run the coach's loop on a manual clock
// (testing/manual_coach_clock.h) and a stop wakes a waiting loop at once.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_COACH_CLOCK_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_COACH_CLOCK_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace desktop::services {

using CoachTime = std::chrono::system_clock::time_point;

// Fired once to end one loop; wakes whoever waits on it.
class StopSignal {
 public:
  void Fire();
  bool Fired();
  // Blocks until the signal fires, `ready` (when given) holds, or `until`
  // (when given) passes. `ready` is looked at again after every Poke. True
  // when the signal fired.
  bool WaitUntil(const std::function<bool()>& ready,
                 std::optional<std::chrono::steady_clock::time_point> until);
  // Makes waiters look at their `ready` again.
  void Poke();

 private:
  std::mutex mu_;  // guards fired_ and pokes_
  std::condition_variable cv_;
  bool fired_ = false;
  uint64_t pokes_ = 0;
};

class CoachClock {
 public:
  virtual ~CoachClock() = default;
  virtual CoachTime Now() = 0;
  // Waits `duration` on this clock; true at once when `stop` fires first.
  virtual bool Wait(std::chrono::nanoseconds duration, StopSignal& stop) = 0;
};

// The system clock; waits measured on the steady clock.
class SystemCoachClock : public CoachClock {
 public:
  CoachTime Now() override { return std::chrono::system_clock::now(); }
  bool Wait(std::chrono::nanoseconds duration, StopSignal& stop) override;
};

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_COACH_CLOCK_H_
