#include "clients/agent/desktop/internal/memory/search_text.h"

#include <unicode/uchar.h>

#include "base/text/trim.h"
#include "base/text/utf8.h"

namespace desktop::memory {
namespace {

bool IsTokenByte(unsigned char c) {
  // Every byte of a multi-byte character, and every invalid byte, is >= 0x80.
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Walks both texts rune by rune comparing simple case folds.
bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    base::text::DecodedRune ra = base::text::DecodeRune(a);
    base::text::DecodedRune rb = base::text::DecodeRune(b);
    a.remove_prefix(ra.size);
    b.remove_prefix(rb.size);
    if (ra.rune == rb.rune) continue;
    if (u_foldCase(static_cast<UChar32>(ra.rune), U_FOLD_CASE_DEFAULT) !=
        u_foldCase(static_cast<UChar32>(rb.rune), U_FOLD_CASE_DEFAULT)) {
      return false;
    }
  }
  return a.empty() && b.empty();
}

// Each rune lower-cased; an invalid byte becomes U+FFFD.
std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(s);
    s.remove_prefix(r.size);
    base::text::AppendRune(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(r.rune))));
  }
  return out;
}

}  // namespace

std::vector<std::string> SplitTokens(std::string_view query) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < query.size()) {
    while (i < query.size() && !IsTokenByte(static_cast<unsigned char>(query[i]))) ++i;
    size_t start = i;
    while (i < query.size() && IsTokenByte(static_cast<unsigned char>(query[i]))) ++i;
    if (i > start) tokens.emplace_back(query.substr(start, i - start));
  }
  return tokens;
}

std::string FtsQuery(const std::vector<std::string>& tokens, std::string_view op) {
  std::string out;
  for (const std::string& token : tokens) {
    if (!out.empty()) {
      out += ' ';
      out += op;
      out += ' ';
    }
    out += token;
  }
  return out;
}

bool SameMemory(std::string_view stored, std::string_view fresh) {
  std::string_view a = base::text::TrimSpace(stored);
  std::string_view b = base::text::TrimSpace(fresh);
  if (a.empty() || b.empty()) return false;
  return a == b || EqualFold(a, b);
}

bool SimilarMemory(std::string_view stored, std::string_view fresh) {
  std::string_view a = base::text::TrimSpace(stored);
  std::string_view b = base::text::TrimSpace(fresh);
  if (a.empty() || b.empty()) return false;
  if (a == b || EqualFold(a, b)) return true;
  std::string la = ToLower(a);
  std::string lb = ToLower(b);
  return la.find(lb) != std::string::npos || lb.find(la) != std::string::npos;
}

}  // namespace desktop::memory
