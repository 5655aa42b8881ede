#include "engine/provider/transport/stream_wait.h"

#include <utility>

#include "base/text/duration.h"

namespace engine::provider::transport {

base::http::Duration ReadWait(std::chrono::steady_clock::duration left) {
  auto wait = std::chrono::ceil<base::http::Duration>(left);
  return wait < base::http::Duration(1) ? base::http::Duration(1) : wait;
}

base::Error IdleTimeoutError(std::chrono::milliseconds idle_timeout) {
  return base::Errorf("stream idle timeout after {} of inactivity",
                      base::text::FormatDuration(idle_timeout));
}

base::Error ReadError(base::Error cause) {
  return base::Error::Wrap("error reading stream", std::move(cause));
}

}  // namespace engine::provider::transport
