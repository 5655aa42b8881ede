#include "engine/tools/file/name_match.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/text/utf8.h"
#include "engine/tools/file/clean_path.h"

namespace engine::tools {
namespace {

#ifdef _WIN32
constexpr bool kBackslashEscapes = false;
#else
constexpr bool kBackslashEscapes = true;
#endif

struct Token {
  enum Kind { kStar, kAny, kByte, kClass } kind;
  char byte = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

// One character of a class: an escaped or plain code point. Fails on the
// characters that cannot start one and when nothing follows it (the class
// is then unclosed).
std::optional<char32_t> ClassChar(std::string_view& rest) {
  if (rest.empty() || rest[0] == '-' || rest[0] == ']') return std::nullopt;
  if (kBackslashEscapes && rest[0] == '\\') {
    rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
  }
  base::text::DecodedRune r = base::text::DecodeRune(rest);
  if (r.rune == base::text::kRuneError && r.size == 1) return std::nullopt;
  rest.remove_prefix(r.size);
  if (rest.empty()) return std::nullopt;
  return r.rune;
}

std::optional<std::vector<Token>> Compile(std::string_view p) {
  std::vector<Token> tokens;
  while (!p.empty()) {
    const char c = p[0];
    if (c == '*') {
      p.remove_prefix(1);
      if (tokens.empty() || tokens.back().kind != Token::kStar) tokens.push_back({Token::kStar});
    } else if (c == '?') {
      p.remove_prefix(1);
      tokens.push_back({Token::kAny});
    } else if (c == '[') {
      p.remove_prefix(1);
      Token t{Token::kClass};
      if (!p.empty() && p[0] == '^') {
        t.negated = true;
        p.remove_prefix(1);
      }
      for (;;) {
        if (!p.empty() && p[0] == ']' && !t.ranges.empty()) {
          p.remove_prefix(1);
          break;
        }
        std::optional<char32_t> lo = ClassChar(p);
        if (!lo) return std::nullopt;
        char32_t hi = *lo;
        if (p[0] == '-') {
          p.remove_prefix(1);
          std::optional<char32_t> end = ClassChar(p);
          if (!end) return std::nullopt;
          hi = *end;
        }
        t.ranges.emplace_back(*lo, hi);
      }
      tokens.push_back(std::move(t));
    } else {
      if (kBackslashEscapes && c == '\\') {
        p.remove_prefix(1);
        if (p.empty()) return std::nullopt;
      }
      tokens.push_back({Token::kByte, p[0]});
      p.remove_prefix(1);
    }
  }
  return tokens;
}

// How many bytes of `s` the non-star token `t` takes at its start, or 0
// when it does not match there.
size_t MatchOne(const Token& t, std::string_view s) {
  if (s.empty()) return 0;
  switch (t.kind) {
    case Token::kByte:
      return s[0] == t.byte ? 1 : 0;
    case Token::kAny:
      if (s[0] == kPathSeparator) return 0;
      return base::text::DecodeRune(s).size;
    case Token::kClass: {
      base::text::DecodedRune r = base::text::DecodeRune(s);
      bool in = false;
      for (const auto& [lo, hi] : t.ranges) {
        if (lo <= r.rune && r.rune <= hi) in = true;
      }
      return in != t.negated ? r.size : 0;
    }
    case Token::kStar:
      break;
  }
  return 0;
}

}  // namespace

bool IsValidNamePattern(std::string_view pattern) { return Compile(pattern).has_value(); }

bool MatchName(std::string_view pattern, std::string_view name) {
  std::optional<std::vector<Token>> compiled = Compile(pattern);
  if (!compiled) return false;
  const std::vector<Token>& tokens = *compiled;
  // Between two stars the tokens match deterministically, so retrying only
  // from the last star, one byte further each time, finds a match when there
  // is one, in O(pattern * name).
  size_t ti = 0, si = 0;
  std::optional<size_t> star_ti;
  size_t star_si = 0;
  while (si < name.size() || ti < tokens.size()) {
    if (ti < tokens.size()) {
      if (tokens[ti].kind == Token::kStar) {
        star_ti = ti++;
        star_si = si;
        continue;
      }
      if (size_t used = MatchOne(tokens[ti], name.substr(si)); used > 0) {
        ++ti;
        si += used;
        continue;
      }
    }
    // The last star takes one more byte, never a separator.
    if (star_ti && star_si < name.size() && name[star_si] != kPathSeparator) {
      ti = *star_ti + 1;
      si = ++star_si;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace engine::tools
