// The byte classes of the JSON grammar that the scanners of this package test.
#ifndef BASE_JSON_TOKEN_BYTES_H_
#define BASE_JSON_TOKEN_BYTES_H_

namespace base::json::internal {

// Only these four bytes separate tokens; other Unicode white space is no JSON.
constexpr bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr bool IsJsonDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace base::json::internal

#endif  // BASE_JSON_TOKEN_BYTES_H_
