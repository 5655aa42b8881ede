// The two text forms of memory times.
//
// Stored form (all three memory databases): UTC as "2025-03-04 05:06:07.25
// +0000 UTC" (date, blank, time of day, a fraction of a second only when not
// zero with trailing zeros removed, blank, "+0000", blank, "UTC"). Text
// comparison of this form is chronological, so SQL compares and orders time
// columns as text. SQLite's own CURRENT_TIMESTAMP text ("2025-03-04
// 05:06:07") reads as UTC too.
//
// JSON form (exports and tool results): RFC 3339 in UTC with the fraction of
// a second ("2025-03-04T05:06:07.25Z"); an unset time is the zero time of the
// year 1, "0001-01-01T00:00:00Z".
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_TIME_FORM_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_TIME_FORM_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/text/rfc3339.h"

namespace desktop::memory {

// A UTC instant in nanoseconds (about the years 1678 to 2262). Fields that
// may be unset hold std::optional<Time>.
using Time = base::text::Time;
using Clock = std::function<Time()>;

// The system clock.
Time SystemNow();

inline constexpr std::string_view kZeroJsonTime = "0001-01-01T00:00:00Z";

std::string FormatStoredTime(Time t);
// Reads the stored form (any "+hhmm" or "-hhmm" offset is applied) and
// SQLite's date-time text. Fails with kParse.
base::Result<Time> ParseStoredTime(std::string_view text);

std::string FormatJsonTime(const std::optional<Time>& t);
// RFC 3339; the zero time of the year 1 reads as unset.
base::Result<std::optional<Time>> ParseJsonTime(std::string_view text);

// `t` plus `days` calendar days of 24 hours (UTC has no daylight saving).
Time AddDays(Time t, int days);

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_TIME_FORM_H_
