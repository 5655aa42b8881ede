/*
 * Reduces text to keys that can be compared byte for byte, and decides whether an answer shows
 * enough effort. The loops share one pattern: decode the rune at the front, act on it, then drop
 * its r.size bytes until the view is empty. Word keys collapse white space before lower-casing,
 * while spelling keys trim, lower-case and then drop separators.
 */
#include "clients/agent/desktop/internal/vocab/text_rules.h"

#include "base/text/trim.h"
#include "base/text/unicode.h"
#include "base/text/utf8.h"

namespace desktop::vocab {
using base::text::DecodeRune;

std::string CollapseSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  while (!text.empty()) {
    const auto r = DecodeRune(text);
    // An invalid byte decodes as U+FFFD with size 1 and is kept as it was.
    const bool invalid = r.rune == base::text::kRuneError && r.size == 1;
    if (!invalid && base::text::IsSpace(r.rune)) {
      // The blank is only remembered here and written before the next kept character. Leading and
      // trailing runs therefore vanish: "  a \t b " gives "a b".
      pending_blank = !out.empty();
    } else {
      if (pending_blank) out.push_back(' ');
      pending_blank = false;
      out.append(text.substr(0, r.size));
    }
    text.remove_prefix(r.size);
  }
  return out;
}

std::string ToLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto r = DecodeRune(text);
    if (r.rune < 0x80) {
      // ASCII capitals sit 32 below their small letters, so 'A' (65) becomes 'a' (97) without a
      // table lookup.
      out.push_back(static_cast<char>(r.rune >= 'A' && r.rune <= 'Z' ? r.rune + 32 : r.rune));
    } else {
      base::text::AppendRune(out, base::text::SimpleLower(r.rune));
    }
    text.remove_prefix(r.size);
  }
  return out;
}

std::string WordKey(std::string_view word) { return ToLower(CollapseSpace(word)); }

std::string NormalizeText(std::string_view text) { return WordKey(text); }

std::string SpellKey(std::string_view text) {
  const std::string lower = ToLower(base::text::TrimSpace(text));
  std::string out;
  out.reserve(lower.size());
  std::string_view rest = lower;
  while (!rest.empty()) {
    const auto r = DecodeRune(rest);
    const bool dropped = r.rune == '\t' || r.rune == ' ' || r.rune == '\'' || r.rune == '-' ||
                         r.rune == '_' || r.rune == U'\u2019';
    if (!dropped) out.append(rest.substr(0, r.size));
    rest.remove_prefix(r.size);
  }
  return out;
}

bool EffortOK(std::string_view answer, std::string_view prompt) {
  const std::string_view a = base::text::TrimSpace(answer);
  if (a.empty()) return false;
  // Checked before counting, so an echoed prompt is refused however many letters it has.
  if (base::text::EqualFold(a, base::text::TrimSpace(prompt))) return false;
  int meaningful = 0;
  // Stops at the second letter or digit, so a long answer is not read to its end. "a!" reaches
  // only 1 and fails.
  for (std::string_view rest = a; !rest.empty() && meaningful < 2;) {
    const auto r = DecodeRune(rest);
    if (base::text::IsLetter(r.rune) || base::text::IsDigit(r.rune)) ++meaningful;
    rest.remove_prefix(r.size);
  }
  return meaningful >= 2;
}

}  // namespace desktop::vocab
