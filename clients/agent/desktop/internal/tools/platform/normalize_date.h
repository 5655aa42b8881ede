// Dates the model gives for the platform: an RFC 3339 date-time or a bare
// calendar date, always sent on as an RFC 3339 date-time.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_NORMALIZE_DATE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_NORMALIZE_DATE_H_

#include <string>
#include <string_view>

#include "base/error/error.h"

namespace desktop::tools {

inline constexpr char kInvalidDateMessage[] =
    "invalid date — use ISO date (2026-09-15) or RFC3339 datetime";

// An RFC 3339 date-time comes back at its own offset without fractional
// seconds ("Z" for a zero offset). A date "2026-09-15" becomes its midnight
// UTC, or 23:59:59 UTC with `end_of_day` (the upper bound of a range). The
// text is not trimmed; anything else fails with kInvalidDateMessage.
base::Result<std::string> NormalizeDate(std::string_view text, bool end_of_day);

}  // namespace desktop::tools

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_TOOLS_PLATFORM_NORMALIZE_DATE_H_
