/*
 * Turns arbitrary bytes into a double-quoted literal for messages. Quote decodes one character at
 * a time and copies it, escapes it with a backslash, or writes it in hex through AppendHex.
 * QuoteForMessage cuts long input first and then quotes what is left.
 */
#include "base/text/quote.h"

#include "base/text/truncate.h"
#include "base/text/unicode.h"
#include "base/text/utf8.h"

namespace base::text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, char32_t v, int digits) {
  // Highest digit first: 0x200b with four digits uses shifts 12, 8, 4 and 0.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    DecodedRune d = DecodeRune(s.substr(i));
    const char32_t r = d.rune;
    // The size tells a bad byte from a genuine U+FFFD, which takes three bytes and is kept as
    // printable.
    if (r == kRuneError && d.size == 1) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsPrint(r)) {
      out.append(s.substr(i, d.size));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < ' ' || r == 0x7F) {
            out += "\\x";
            AppendHex(out, r, 2);
          } else if (r < 0x10000) {
            out += "\\u";
            AppendHex(out, r, 4);
          } else {
            out += "\\U";
            AppendHex(out, r, 8);
          }
      }
    }
    i += d.size;
  }
  out += '"';
  return out;
}

std::string QuoteForMessage(std::string_view s) {
  if (s.size() <= kMessageQuoteMaxBytes) return Quote(s);
  // The limit counts input bytes, and the ellipsis stands outside the closing quote so it cannot
  // pass for content.
  return Quote(TruncateToBytes(s, kMessageQuoteMaxBytes)) + "\u2026";
}

}  // namespace base::text
