#include "base/text/truncate.h"

#include "base/text/utf8.h"

namespace base::text {

std::string_view TruncateToBytes(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // Only a valid sequence that starts at most 3 bytes before the limit can
  // straddle it; stray continuation bytes are characters of their own.
  const size_t lowest = max_bytes >= 3 ? max_bytes - 3 : 0;
  for (size_t start = max_bytes; start > lowest;) {
    --start;
    const auto c = static_cast<unsigned char>(s[start]);
    if ((c & 0xC0) == 0x80) continue;
    DecodedRune d = DecodeRune(s.substr(start));
    if (start + d.size > max_bytes) return s.substr(0, start);
    break;
  }
  return s.substr(0, max_bytes);
}

std::string_view TruncateToRunes(std::string_view s, size_t max_runes) {
  size_t i = 0;
  for (size_t n = 0; n < max_runes && i < s.size(); ++n) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      i += DecodeRune(s.substr(i)).size;
    }
  }
  return s.substr(0, i);
}

}  // namespace base::text
