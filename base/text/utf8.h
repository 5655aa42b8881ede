// Walking UTF-8 text where every byte that does not begin a valid sequence
// counts as one code point of its own (decoded as U+FFFD with size 1): the
// rule every length, cut and offset in the program uses, so invalid input
// never stalls a loop or shifts an offset.
#ifndef BASE_TEXT_UTF8_H_
#define BASE_TEXT_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace base::text {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct DecodedRune {
  char32_t rune;  // kRuneError for an invalid byte (and for an encoded U+FFFD)
  size_t size;    // bytes consumed: 1..4, or 0 for empty input
};

// Decodes the first code point of `s`. Overlong forms, surrogates, values above
// U+10FFFF and truncated sequences are invalid: {kRuneError, 1}.
DecodedRune DecodeRune(std::string_view s);
// Decodes the last code point of `s` under the same rules.
DecodedRune DecodeLastRune(std::string_view s);

// Number of code points, each invalid byte counting as one.
size_t RuneCount(std::string_view s);
bool IsValidUtf8(std::string_view s);

// Bytes needed to encode `r`; surrogates and values above U+10FFFF count as
// U+FFFD (3).
size_t RuneLen(char32_t r);
// Appends the encoding of `r` (U+FFFD for a surrogate or out-of-range value).
void AppendRune(std::string& out, char32_t r);
// `s` with each invalid byte replaced by U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view s);

}  // namespace base::text

#endif  // BASE_TEXT_UTF8_H_
