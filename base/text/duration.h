// Durations written the way Go's time.Duration prints them ("1h2m3.5s",
// "2m0s", "300ms", "1.5µs", "0s"), the form the program's messages use.
#ifndef BASE_TEXT_DURATION_H_
#define BASE_TEXT_DURATION_H_

#include <chrono>
#include <string>

namespace base::text {

// Hours, minutes and seconds with the fraction trimmed of zeros for a second
// or more; below a second the largest of ms, µs (U+00B5) and ns that keeps
// the value at least 1.
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace base::text

#endif  // BASE_TEXT_DURATION_H_
