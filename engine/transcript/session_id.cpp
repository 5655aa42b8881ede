/*
 * Builds a session id from a time and four bytes, each padded to two digits: 0x0a gives "0a", so
 * the suffix keeps its length.
 */
#include "engine/transcript/session_id.h"

#include <fmt/core.h>

#include <chrono>

namespace engine::transcript {

std::string MakeSessionId(types::Time created, const std::array<uint8_t, 4>& random) {
  int64_t nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(created.time_since_epoch()).count();
  return fmt::format("sess_{}-{:02x}{:02x}{:02x}{:02x}", nanos, random[0], random[1], random[2],
                     random[3]);
}

}  // namespace engine::transcript
