#include "clients/agent/desktop/internal/memory/search_text.h"

#include "base/text/trim.h"
#include "base/text/unicode.h"
#include "base/text/utf8.h"

namespace desktop::memory {
namespace {

bool IsTokenByte(unsigned char c) {
  // Every byte of a multi-byte character, and every invalid byte, is >= 0x80.
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Each rune lower-cased; an invalid byte becomes U+FFFD.
std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(s);
    s.remove_prefix(r.size);
    base::text::AppendRune(out, base::text::SimpleLower(r.rune));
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
  return a == b || base::text::EqualFold(a, b);
}

bool SimilarMemory(std::string_view stored, std::string_view fresh) {
  std::string_view a = base::text::TrimSpace(stored);
  std::string_view b = base::text::TrimSpace(fresh);
  if (a.empty() || b.empty()) return false;
  if (a == b || base::text::EqualFold(a, b)) return true;
  std::string la = ToLower(a);
  std::string lb = ToLower(b);
  return la.find(lb) != std::string::npos || lb.find(la) != std::string::npos;
}

}  // namespace desktop::memory
