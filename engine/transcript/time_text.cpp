/*
 * Wraps the RFC 3339 helpers; a parse failure becomes kZeroTime, so callers cannot tell it from a
 * genuine zero time.
 */
#include "engine/transcript/time_text.h"

#include "base/text/rfc3339.h"

namespace engine::transcript {

std::string FormatTime(types::Time time) { return base::text::FormatRfc3339Local(time); }

types::Time ParseTime(std::string_view text) {
  auto parsed = base::text::ParseRfc3339(text);
  return parsed ? *parsed : types::kZeroTime;
}

}  // namespace engine::transcript
