// RFC 3339 time stamps, the form every stored time takes:
// "2024-03-05T14:07:09+08:00", "2024-03-05T06:07:09.5Z".
#ifndef BASE_TEXT_RFC3339_H_
#define BASE_TEXT_RFC3339_H_

#include <chrono>
#include <string>
#include <string_view>

#include "base/error/error.h"

namespace base::text {

using Time = std::chrono::sys_time<std::chrono::nanoseconds>;

// `t` at the given offset east of UTC ("Z" for a zero offset; seconds of the
// offset are dropped). With `fraction`, nanoseconds follow the seconds with
// trailing zeros trimmed and are left out when zero.
std::string FormatRfc3339(Time t, std::chrono::seconds utc_offset, bool fraction = false);
std::string FormatRfc3339Utc(Time t, bool fraction = false);
// At the local time zone's offset in effect at `t`.
std::string FormatRfc3339Local(Time t, bool fraction = false);

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)" with upper-case T
// and Z, checking every field's range (a 60th second is refused). Digits of
// the fraction beyond nanoseconds are dropped. Fails with kParse.
Result<Time> ParseRfc3339(std::string_view text);

}  // namespace base::text

#endif  // BASE_TEXT_RFC3339_H_
