// A recording start-at-login manager for tests: keeps the state in memory,
// records every call and can be told to fail.
#ifndef BASE_WINDOW_FAKE_AUTOSTART_H_
#define BASE_WINDOW_FAKE_AUTOSTART_H_

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/window/autostart.h"

namespace base::window {

class FakeAutostart : public Autostart {
 public:
  explicit FakeAutostart(std::string location = "/fake/autostart/entry.desktop")
      : location_(std::move(location)) {}

  base::Result<AutostartState> Status() override {
    std::lock_guard lock(mu_);
    calls_.push_back("status");
    if (fail_) return base::Fail(*fail_);
    return AutostartState{enabled_, location_};
  }
  base::Status Enable() override { return Set("enable", true); }
  base::Status Disable() override { return Set("disable", false); }

  // Every later call fails with this message; nullopt ends the failures.
  void FailWith(std::optional<std::string> message) {
    std::lock_guard lock(mu_);
    fail_ = std::move(message);
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  bool enabled() {
    std::lock_guard lock(mu_);
    return enabled_;
  }

 private:
  base::Status Set(const char* call, bool on) {
    std::lock_guard lock(mu_);
    calls_.push_back(call);
    if (fail_) return base::Fail(*fail_);
    enabled_ = on;
    return base::Ok();
  }

  std::mutex mu_;  // guards everything below
  std::string location_;
  bool enabled_ = false;
  std::optional<std::string> fail_;
  std::vector<std::string> calls_;
};

}  // namespace base::window

#endif  // BASE_WINDOW_FAKE_AUTOSTART_H_
