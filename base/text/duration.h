// Durations written the way Go's time.Duration prints them ("1h2m3.5s",
// "2m0s", "300ms", "1.5µs", "0s"), the form the program's messages use.
#ifndef BASE_TEXT_DURATION_H_
#define BASE_TEXT_DURATION_H_

#include <chrono>
#include <string>
#include <string_view>

#include "base/error/error.h"

namespace base::text {

// Hours, minutes and seconds with the fraction trimmed of zeros for a second
// or more; below a second the largest of ms, µs (U+00B5) and ns that keeps
// the value at least 1.
std::string FormatDuration(std::chrono::nanoseconds d);

// Reads that same form back: an optional sign, then one or more decimal
// numbers (a fraction allowed) each followed by a unit among "ns", "us",
// "µs" (U+00B5 or U+03BC), "ms", "s", "m" and "h"; "0" alone is zero. Fails
// with kParse on anything else and on values beyond about 292 years.
Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

}  // namespace base::text

#endif  // BASE_TEXT_DURATION_H_
