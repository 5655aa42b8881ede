// Cutting text to a limit without splitting a UTF-8 character. Invalid bytes
// count as one code point each (see utf8.h), so a cut never lands inside a
// valid sequence and never stalls on invalid input.
#ifndef BASE_TEXT_TRUNCATE_H_
#define BASE_TEXT_TRUNCATE_H_

#include <cstddef>
#include <string_view>

namespace base::text {

// The longest prefix of `s` of at most `max_bytes` bytes that does not end
// inside a valid multi-byte character.
std::string_view TruncateToBytes(std::string_view s, size_t max_bytes);

// The prefix of `s` holding its first `max_runes` code points.
std::string_view TruncateToRunes(std::string_view s, size_t max_runes);

}  // namespace base::text

#endif  // BASE_TEXT_TRUNCATE_H_
