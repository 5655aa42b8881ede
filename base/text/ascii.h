// ASCII-only case handling, for names and keys compared without regard to
// case (header names, tool names, settings keys). Bytes outside A-Z / a-z,
// including every non-ASCII byte, compare and convert as they are.
#ifndef BASE_TEXT_ASCII_H_
#define BASE_TEXT_ASCII_H_

#include <string>
#include <string_view>

namespace base::text {

bool EqualFoldAscii(std::string_view a, std::string_view b);
// <0, 0 or >0 as `a` sorts before, with or after `b` once both are lower-cased.
int CompareFoldAscii(std::string_view a, std::string_view b);
bool HasPrefixFoldAscii(std::string_view s, std::string_view prefix);

std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);

}  // namespace base::text

#endif  // BASE_TEXT_ASCII_H_
