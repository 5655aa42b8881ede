#include <cstdint>

#include "engine/docparse/readers.h"

namespace engine::docparse::internal {
namespace {

bool IsSpaceCodePoint(char32_t c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the well-formed character at the start of `s`; length 0 when there is none.
char32_t DecodeFront(std::string_view s, size_t& len) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  len = 0;
  if (s.empty()) return 0;
  if (b(0) < 0x80) {
    len = 1;
    return b(0);
  }
  if (b(0) >= 0xC2 && b(0) <= 0xDF && s.size() >= 2 && (b(1) & 0xC0) == 0x80) {
    len = 2;
    return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if (b(0) >= 0xE0 && b(0) <= 0xEF && s.size() >= 3 && (b(1) & 0xC0) == 0x80 &&
      (b(2) & 0xC0) == 0x80) {
    len = 3;
    return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  }
  return 0xFFFD;  // not a space; a longer or broken sequence ends trimming
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    size_t len;
    char32_t c = DecodeFront(s, len);
    if (len == 0 || !IsSpaceCodePoint(c)) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    // Find the start of the last character (at most three bytes back for spaces).
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 3 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    size_t len;
    char32_t c = DecodeFront(s.substr(start), len);
    if (len == 0 || start + len != s.size() || !IsSpaceCodePoint(c)) break;
    s.remove_suffix(len);
  }
  return s;
}

}  // namespace engine::docparse::internal
