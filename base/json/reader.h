// Reading JSON text into a Value.
#ifndef BASE_JSON_READER_H_
#define BASE_JSON_READER_H_

#include <cstddef>
#include <string_view>

#include "base/error/error.h"
#include "base/json/value.h"

namespace base::json {

// Deepest nesting of arrays and objects Parse accepts. Deeper input is
// refused so that code walking a value recursively cannot exhaust the stack.
inline constexpr size_t kMaxDepth = 1000;

// Parses exactly one JSON value (white space around it allowed). Numbers keep
// their text, object members their order; a repeated key keeps its first
// position and takes the last value. Invalid UTF-8 inside strings is replaced
// with U+FFFD. Errors have kind kParse and say where the text went wrong.
Result<Value> Parse(std::string_view text);

// True when Parse accepts `text` (invalid UTF-8 in strings is repaired, not refused).
bool IsValid(std::string_view text);

}  // namespace base::json

#endif  // BASE_JSON_READER_H_
