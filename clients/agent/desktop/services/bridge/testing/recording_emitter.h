// An event emitter for tests of the hub: records every event in order and
// lets a test wait for one.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_BRIDGE_TESTING_RECORDING_EMITTER_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_BRIDGE_TESTING_RECORDING_EMITTER_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/json/value.h"
#include "base/json/writer.h"
#include "clients/agent/desktop/services/bridge/event_emitter.h"

namespace desktop::services::testing {

struct RecordedEvent {
  std::string name;
  base::json::Value payload;
  std::string Json() const { return base::json::Write(payload); }
};

class RecordingEmitter : public EventEmitter {
 public:
  // Runs on the emitting thread after the event is recorded.
  void OnEmit(std::function<void(const RecordedEvent&)> hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
  }

  void Emit(const std::string& name, const base::json::Value& payload) override {
    RecordedEvent event{name, payload};
    std::function<void(const RecordedEvent&)> hook;
    {
      std::lock_guard lock(mu_);
      events_.push_back(event);
      hook = hook_;
    }
    cv_.notify_all();
    if (hook) hook(event);
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(e.name);
    return out;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }
  // Blocks until an event of that name has been recorded `count` times.
  bool WaitFor(const std::string& name, size_t count = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      size_t n = 0;
      for (const auto& e : events_) n += e.name == name;
      return n >= count;
    });
  }

 private:
  mutable std::mutex mu_;  // guards events_ and hook_
  mutable std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
  std::function<void(const RecordedEvent&)> hook_;
};

// Drops every event (benchmarks).
class NullEmitter : public EventEmitter {
 public:
  void Emit(const std::string&, const base::json::Value&) override {}
};

}  // namespace desktop::services::testing

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_BRIDGE_TESTING_RECORDING_EMITTER_H_
