/*
 * Builds the kTooLarge error that LineSplitter::Feed returns for an overlong line.
 */
#include "base/sse/line_splitter.h"

#include <fmt/core.h>

namespace base::sse {

Status LineSplitter::TooLong() const {
  return Fail(fmt::format("event-stream line exceeds {} bytes", max_line_bytes_),
              ErrorKind::kTooLarge);
}

}  // namespace base::sse
