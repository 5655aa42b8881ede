// The few UTF-8 operations the readers need: validity, encoding one code point
// and cutting at a character boundary.
#ifndef ENGINE_DOCPARSE_UTF8_H_
#define ENGINE_DOCPARSE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace engine::docparse::internal {

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view s);

// Appends code point `cp` as UTF-8; surrogates and values past U+10FFFF
// become U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

// The longest prefix of `s` of at most `max_bytes` bytes that does not end
// inside a multi-byte character.
std::string_view CutUtf8(std::string_view s, size_t max_bytes);

}  // namespace engine::docparse::internal

#endif  // ENGINE_DOCPARSE_UTF8_H_
