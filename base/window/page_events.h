// The page's events from every thread, in one queue that the interface
// thread drains in order: each drain hands the page one script with every
// event queued since the last.
#ifndef BASE_WINDOW_PAGE_EVENTS_H_
#define BASE_WINDOW_PAGE_EVENTS_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/window/bridge_protocol.h"
#include "base/window/window.h"

namespace base::window {

class PageEvents : public EventEmitter {
 public:
  // `drain_soon` arranges a call of Drain on the interface thread (at once
  // when called there); `deliver` gets the events' script there.
  PageEvents(std::function<void()> drain_soon, std::function<void(const std::string&)> deliver)
      : drain_soon_(std::move(drain_soon)), deliver_(std::move(deliver)) {}

  bool Emit(std::string_view name, std::string_view payload_json) override;
  // On the interface thread.
  void Drain();
  // Later events are refused: the layer is shutting down.
  void Close() { closed_ = true; }

 private:
  std::function<void()> drain_soon_;
  std::function<void(const std::string&)> deliver_;
  std::atomic<bool> closed_{false};
  std::mutex mu_;  // guards pending_ and drain_scheduled_
  std::vector<PendingEvent> pending_;
  bool drain_scheduled_ = false;
};

}  // namespace base::window

#endif  // BASE_WINDOW_PAGE_EVENTS_H_
