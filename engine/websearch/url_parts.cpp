/*
 * Takes an address apart by shortening one view from both ends: the fragment goes first, then the
 * scheme, the query and the authority, and what is left is the path. Each step relies on the
 * earlier cuts. The parts are copied into strings, so the result does not refer to the caller's
 * text; nothing is percent-decoded or lower-cased.
 */
#include "engine/websearch/url_parts.h"

#include <fmt/core.h>

#include "base/text/quote.h"

namespace engine::websearch {
namespace {

bool IsSchemeChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (first) return false;
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// True for an empty text, which lets an address with no port through.
bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

base::Error ParseError(std::string message) {
  return base::Error(std::move(message), base::ErrorKind::kParse);
}

}  // namespace

base::Result<UrlParts> SplitUrl(std::string_view address) {
  for (char c : address) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test below, refusing
    // UTF-8 text.
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return base::Fail(ParseError("invalid control character in URL"));
  }
  UrlParts parts;
  std::string_view rest = address;
  // Cut before the other searches, so that a "?" or ":" in the fragment is not taken for a
  // separator.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);

  // A scheme is letters first, then letters, digits, "+", "-" or ".", up to ":".
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == ':') {
      if (i == 0) return base::Fail(ParseError("missing protocol scheme"));
      parts.scheme = std::string(rest.substr(0, i));
      rest.remove_prefix(i + 1);
      break;
    }
    // Not an error: the address is relative and the scheme stays empty.
    if (!IsSchemeChar(c, i == 0)) break;
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    parts.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      authority.remove_prefix(at + 1);
    }
    parts.authority = std::string(authority);
    std::string_view host = authority;
    std::string_view port;
    if (host.starts_with('[')) {
      size_t close = host.find(']');
      if (close == std::string_view::npos) {
        return base::Fail(ParseError("missing ']' in host"));
      }
      std::string_view after = host.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') {
          return base::Fail(
              ParseError(fmt::format("invalid port {} after host", base::text::Quote(after))));
        }
        port = after.substr(1);
      }
      // In "[::1]:80" the bracket closes at index 4, so 3 characters from index 1 give "::1".
      host = host.substr(1, close - 1);
    } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
    if (!AllDigits(port)) {
      return base::Fail(ParseError(
          fmt::format("invalid port {} after host", base::text::Quote(":" + std::string(port)))));
    }
    parts.hostname = std::string(host);
    parts.port = std::string(port);
  } else if (parts.scheme.empty()) {
    std::string_view first = rest.substr(0, rest.find('/'));
    // "1a:b" ends here, since a scheme cannot start with a digit; "./a:b" passes, its colon being
    // in the second segment.
    if (first.find(':') != std::string_view::npos) {
      return base::Fail(ParseError("first path segment in URL cannot contain colon"));
    }
  }
  parts.path = std::string(rest);
  return parts;
}

}  // namespace engine::websearch
