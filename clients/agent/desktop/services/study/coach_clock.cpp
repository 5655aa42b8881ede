#include "clients/agent/desktop/services/study/coach_clock.h"

namespace desktop::services {

void StopSignal::Fire() {
  {
    std::lock_guard lock(mu_);
    fired_ = true;
  }
  cv_.notify_all();
}

bool StopSignal::Fired() {
  std::lock_guard lock(mu_);
  return fired_;
}

void StopSignal::Poke() {
  {
    std::lock_guard lock(mu_);
    ++pokes_;
  }
  cv_.notify_all();
}

bool StopSignal::WaitUntil(const std::function<bool()>& ready,
                           std::optional<std::chrono::steady_clock::time_point> until) {
  std::unique_lock lock(mu_);
  auto done = [&] { return fired_ || (ready && ready()); };
  if (until) {
    cv_.wait_until(lock, *until, done);
  } else {
    cv_.wait(lock, done);
  }
  return fired_;
}

bool SystemCoachClock::Wait(std::chrono::nanoseconds duration, StopSignal& stop) {
  return stop.WaitUntil(nullptr, std::chrono::steady_clock::now() + duration);
}

}  // namespace desktop::services
