/*
 * Decodes, counts, checks, encodes and repairs UTF-8. DecodeRune holds the validity rule and the
 * other readers rely on it, so they agree on where a character ends. It returns size 0 only for
 * empty input, so a loop that advances by the size always reaches the end. AppendRune is the
 * encoding side, and RuneLen gives the length it will write.
 */
#include "base/text/utf8.h"

namespace base::text {
namespace {

constexpr DecodedRune kInvalid{kRuneError, 1};

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

DecodedRune DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char c0 = p[0];
  if (c0 < 0x80) return {c0, 1};
  // The second byte's allowed range depends on the lead byte: this is what
  // excludes overlong forms, surrogates and values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  size_t size;
  char32_t r;
  // C0 and C1 could only begin overlong forms, so they fall through to invalid along with stray
  // continuation bytes and F5..FF.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    size = 2;
    r = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    size = 3;
    r = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    size = 4;
    r = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return kInvalid;
  }
  // Must come before p[1] is read, since the view may end right after the lead byte.
  if (s.size() < size) return kInvalid;
  if (p[1] < lo || p[1] > hi) return kInvalid;
  // Each further byte adds six bits: for E2 82 AC, r goes from 0x2 to 0x82 to 0x20AC.
  r = (r << 6) | (p[1] & 0x3F);
  for (size_t i = 2; i < size; ++i) {
    if (!IsContinuation(p[i])) return kInvalid;
    r = (r << 6) | (p[i] & 0x3F);
  }
  return {r, size};
}

DecodedRune DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const size_t end = s.size();
  if (static_cast<unsigned char>(s[end - 1]) < 0x80) {
    return {static_cast<unsigned char>(s[end - 1]), 1};
  }
  // A code point is at most 4 bytes: look back for a lead byte whose sequence
  // ends exactly at the end of `s`.
  const size_t limit = end >= 4 ? end - 4 : 0;
  for (size_t start = end - 1;; --start) {
    if (!IsContinuation(static_cast<unsigned char>(s[start]))) {
      DecodedRune d = DecodeRune(s.substr(start));
      // For C3 A9 80 the lead byte at 0 decodes to size 2, short of end 3, so the last byte is a
      // stray and counts alone.
      if (start + d.size == end) return d;
      return kInvalid;
    }
    // Tested before the decrement, because start is unsigned and would wrap below 0.
    if (start == limit) break;
  }
  return kInvalid;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      i += DecodeRune(s.substr(i)).size;
    }
    ++n;
  }
  return n;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    DecodedRune d = DecodeRune(s.substr(i));
    // An encoded U+FFFD is valid and has size 3, so the rune alone cannot decide.
    if (d.rune == kRuneError && d.size == 1) return false;
    i += d.size;
  }
  return true;
}

size_t RuneLen(char32_t r) {
  if (r < 0x80) return 1;
  if (r < 0x800) return 2;
  // Gives the length of U+FFFD, which AppendRune writes in place of these values.
  if ((r >= 0xD800 && r <= 0xDFFF) || r > kMaxRune) return 3;
  if (r < 0x10000) return 3;
  return 4;
}

void AppendRune(std::string& out, char32_t r) {
  // Has to come before the length is chosen, so that the replacement is what gets encoded.
  if ((r >= 0xD800 && r <= 0xDFFF) || r > kMaxRune) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::string ReplaceInvalidUtf8(std::string_view s) {
  std::string out;
  // Exact for valid input; each invalid byte grows from 1 byte to 3, so the string may still have
  // to expand.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    DecodedRune d = DecodeRune(s.substr(i));
    if (d.rune == kRuneError && d.size == 1) {
      AppendRune(out, kRuneError);
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  return out;
}

}  // namespace base::text
