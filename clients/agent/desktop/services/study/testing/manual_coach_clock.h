// A coach clock for tests that moves only when the test advances it, and lets
// the test wait until the loop sleeps toward a given moment.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_TESTING_MANUAL_COACH_CLOCK_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_TESTING_MANUAL_COACH_CLOCK_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "clients/agent/desktop/services/study/coach_clock.h"

namespace desktop::services::testing {

class ManualCoachClock : public CoachClock {
 public:
  explicit ManualCoachClock(CoachTime start) : now_(start.time_since_epoch().count()) {}

  CoachTime Now() override { return CoachTime(CoachTime::duration(now_.load())); }

  bool Wait(std::chrono::nanoseconds duration, StopSignal& stop) override {
    CoachTime deadline;
    {
      std::lock_guard lock(mu_);
      deadline = Now() + std::chrono::duration_cast<CoachTime::duration>(duration);
      sleepers_.push_back({deadline, &stop});
    }
    cv_.notify_all();
    bool fired = stop.WaitUntil([&] { return Now() >= deadline; }, std::nullopt);
    {
      std::lock_guard lock(mu_);
      auto it = std::find_if(sleepers_.begin(), sleepers_.end(),
                             [&](const Sleeper& s) { return s.stop == &stop; });
      if (it != sleepers_.end()) sleepers_.erase(it);
    }
    cv_.notify_all();
    return fired;
  }

  // Moves the clock and wakes the sleepers whose moment has come.
  void Advance(std::chrono::nanoseconds by) {
    // Poked under mu_: a sleeper leaves the list (and its signal may go)
    // only under mu_. Waits read the time without mu_, so no lock cycle.
    std::lock_guard lock(mu_);
    now_ += std::chrono::duration_cast<CoachTime::duration>(by).count();
    for (const Sleeper& s : sleepers_) s.stop->Poke();
  }

  // Blocks until some loop sleeps until exactly `deadline`; false after
  // `timeout` of real time.
  bool WaitForSleeper(CoachTime deadline,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      return std::any_of(sleepers_.begin(), sleepers_.end(),
                         [&](const Sleeper& s) { return s.deadline == deadline; });
    });
  }

  size_t sleepers() {
    std::lock_guard lock(mu_);
    return sleepers_.size();
  }

 private:
  struct Sleeper {
    CoachTime deadline;
    StopSignal* stop;
  };
  std::mutex mu_;  // guards sleepers_ and serialises Advance
  std::condition_variable cv_;
  std::atomic<CoachTime::rep> now_;
  std::vector<Sleeper> sleepers_;
};

}  // namespace desktop::services::testing

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_STUDY_TESTING_MANUAL_COACH_CLOCK_H_
