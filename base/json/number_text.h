// Number text rules shared by the value model, the reader and the writer.
#ifndef BASE_JSON_NUMBER_TEXT_H_
#define BASE_JSON_NUMBER_TEXT_H_

#include <string>
#include <string_view>

namespace base::json::internal {

// True when `text` is exactly one JSON number:
// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsNumberText(std::string_view text);

// The shortest text that reads back as `d` (finite), in plain notation for
// magnitudes in [1e-6, 1e21) and as "1e+21" or "1e-7" outside it.
std::string FormatDouble(double d);

// Parses number text as a double. Overflow gives false; underflow gives a
// signed zero.
bool NumberToDouble(std::string_view text, double* out);

// Parses number text as a double narrowed to a float. False when the double
// overflows, or its magnitude rounds to a float's infinity.
bool NumberToFloat(std::string_view text, float* out);

}  // namespace base::json::internal

#endif  // BASE_JSON_NUMBER_TEXT_H_
