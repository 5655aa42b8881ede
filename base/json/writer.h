// Writing a Value as JSON text, with the byte-exact profiles the program needs.
#ifndef BASE_JSON_WRITER_H_
#define BASE_JSON_WRITER_H_

#include <string>

#include "base/json/value.h"

namespace base::json {

struct WriteOptions {
  // Object members in ascending byte order of their keys instead of insertion
  // order. Raw values keep their own order.
  bool sort_keys = false;
  // '<', '>' and '&' inside strings as \u003c, \u003e and \u0026.
  bool escape_html = true;
  // Spaces per level; 0 writes compact text with no white space.
  int indent = 0;
  // One "\n" after the value.
  bool trailing_newline = false;
};

// Compact, HTML-escaped, insertion order: what a standard encoder writes for a
// record (request bodies, stored JSON columns).
inline constexpr WriteOptions kCompact{};
// Compact without HTML escaping.
inline constexpr WriteOptions kCompactUnescaped{.escape_html = false};
// Two-space indented, HTML-escaped, insertion order (no trailing line feed).
inline constexpr WriteOptions kIndented{.indent = 2};
// Tool results: two-space indent, keys sorted, no HTML escaping, trailing line feed.
inline constexpr WriteOptions kToolResult{
    .sort_keys = true, .escape_html = false, .indent = 2, .trailing_newline = true};
// Settings files: two-space indent, keys sorted, HTML-escaped, trailing line feed.
inline constexpr WriteOptions kSettingsFile{
    .sort_keys = true, .escape_html = true, .indent = 2, .trailing_newline = true};

// Strings are written with \" \\ \n \r \t \b \f, other control characters as
// \u00XX (lower-case hex), U+2028 and U+2029 as \u2028 and \u2029, and each
// invalid UTF-8 byte as \ufffd. Empty objects and arrays are "{}" and "[]"
// also when indented; indented members are written as "key": value.
// Raw values are re-indented like the rest but keep their member order and
// their strings' escapes as written; in them '<', '>', '&', U+2028 and U+2029
// are escaped only when escape_html is set, and invalid bytes become \ufffd.
std::string Write(const Value& value, const WriteOptions& options = kCompact);

// One JSON string literal with the escaping rules above.
std::string Quote(std::string_view text, bool escape_html = true);

}  // namespace base::json

#endif  // BASE_JSON_WRITER_H_
