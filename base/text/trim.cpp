/*
 * Peels one decoded code point at a time off either end until one is not white space; the result
 * is a view into the caller's bytes, so they must outlive it.
 */
#include "base/text/trim.h"

#include "base/text/unicode.h"
#include "base/text/utf8.h"

namespace base::text {

std::string_view TrimLeftSpace(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    // Size 1 marks an invalid byte; an encoded U+FFFD has size 3.
    if (d.size == 1 && d.rune == kRuneError) break;
    if (!IsSpace(d.rune)) break;
    s.remove_prefix(d.size);
  }
  return s;
}

std::string_view TrimRightSpace(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = DecodeLastRune(s);
    if (d.size == 1 && d.rune == kRuneError) break;
    if (!IsSpace(d.rune)) break;
    s.remove_suffix(d.size);
  }
  return s;
}

std::string_view TrimSpace(std::string_view s) { return TrimRightSpace(TrimLeftSpace(s)); }

}  // namespace base::text
