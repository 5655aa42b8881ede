/*
 * Implements the text helpers and the rate-limit error that the web search code shares. The text
 * functions walk their input one decoded code point at a time and always advance by the decoded
 * size, so multi-byte characters are never split and invalid bytes pass through unchanged. None of
 * them keeps state between calls.
 */
#include "engine/websearch/types.h"

#include <fmt/core.h>

#include <cstdlib>

#include "base/text/duration.h"
#include "base/text/trim.h"
#include "base/text/unicode.h"
#include "base/text/utf8.h"
#include "engine/websearch/url_parts.h"

namespace engine::websearch {

std::string RateLimitError::Message() const {
  if (detail.empty()) return provider + ": rate limited";
  return fmt::format("{}: rate limited ({})", provider, detail);
}

base::Error RateLimitError::ToError() const {
  // The whole struct travels as the detail, so the delay survives even though the message does not
  // mention it.
  return base::Error(Message(), base::ErrorKind::kUnknown).WithDetail(*this);
}

std::chrono::nanoseconds RequestTimeoutFromEnv() {
  const char* raw = std::getenv("ORVANE_WEB_TIMEOUT");
  if (raw == nullptr) return kDefaultRequestTimeout;
  // "1m30s" gives 90 seconds. Zero and negative durations are turned down below, as they would
  // leave a request no time to finish.
  auto parsed = base::text::ParseDuration(base::text::TrimSpace(raw));
  if (!parsed.has_value() || parsed->count() <= 0) return kDefaultRequestTimeout;
  return *parsed;
}

std::string Collapse(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  while (!text.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(text);
    // An invalid byte is kept as it stands (it is no white space).
    bool invalid = r.rune == base::text::kRuneError && r.size == 1;
    if (!invalid && base::text::IsSpace(r.rune)) {
      // The blank is only noted here and written when more text follows, which drops trailing
      // space; the test for empty output drops leading space. "  a \t b " becomes "a b".
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(text.substr(0, r.size));
    }
    text.remove_prefix(r.size);
  }
  return out;
}

std::string Trimmed(std::string_view text) { return std::string(base::text::TrimSpace(text)); }

// Cuts on code point boundaries: "éab" with n = 2 stops at byte 3 of 4 and returns "éa" and true.
std::pair<std::string, bool> TruncateRunes(std::string_view text, int64_t n) {
  if (n < 1) return {"", !text.empty()};
  size_t pos = 0;
  int64_t count = 0;
  while (pos < text.size() && count < n) {
    pos += base::text::DecodeRune(text.substr(pos)).size;
    ++count;
  }
  return {std::string(text.substr(0, pos)), pos < text.size()};
}

std::string ToLowerSimple(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(text);
    if (r.rune < 0x80) {
      char c = text[0];
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (r.rune == base::text::kRuneError && r.size == 1) {
      out.append(text.substr(0, 1));
    } else {
      // The mapped character may take a different number of bytes, so offsets into the result need
      // not fit the original text.
      base::text::AppendRune(out, base::text::SimpleLower(r.rune));
    }
    text.remove_prefix(r.size);
  }
  return out;
}

size_t Utf8RuneCount(std::string_view text) { return base::text::RuneCount(text); }

std::string HostLabel(std::string_view address) {
  auto parts = SplitUrl(address);
  if (!parts.has_value() || parts->authority.empty()) return std::string(address);
  return parts->authority;
}

}  // namespace engine::websearch
