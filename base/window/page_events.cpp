#include "base/window/page_events.h"

namespace base::window {

bool PageEvents::Emit(std::string_view name, std::string_view payload_json) {
  if (closed_) return false;
  bool schedule = false;
  {
    std::lock_guard lock(mu_);
    pending_.push_back({std::string(name), std::string(payload_json)});
    schedule = !drain_scheduled_;
    drain_scheduled_ = true;
  }
  if (schedule) drain_soon_();
  return true;
}

void PageEvents::Drain() {
  std::vector<PendingEvent> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(pending_);
    drain_scheduled_ = false;
  }
  if (!batch.empty()) deliver_(EventsScript(batch));
}

}  // namespace base::window
