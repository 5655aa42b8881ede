// Splitting and checking absolute http(s) URLs.
#ifndef BASE_HTTP_URL_H_
#define BASE_HTTP_URL_H_

#include <string>
#include <string_view>

#include "base/error/error.h"

namespace base::http {

struct Url {
  std::string scheme;  // lower case: "http" or "https"
  std::string host;    // without brackets for IPv6 literals
  int port = 0;        // the explicit port, or the scheme's default
  std::string path;    // "/" when empty
  std::string query;   // without "?", empty when none
};

// Parses an absolute http or https URL. Fails with kInvalidArgument for
// anything else (a relative reference, another scheme, a malformed address).
Result<Url> ParseUrl(std::string_view url);

// Whether a credential meant for `from` may be sent to `to`: the same origin
// (scheme, host and port all equal), or the same host moving from plain http
// on port 80 to https on port 443. Never from https to http. An address that
// does not parse is another server.
bool SameServer(const Url& from, const Url& to);
bool SameServer(std::string_view from, std::string_view to);

// The URL without its user information and query, for messages and logs
// (keys sometimes travel in either).
std::string RedactUrl(std::string_view url);

}  // namespace base::http

#endif  // BASE_HTTP_URL_H_
