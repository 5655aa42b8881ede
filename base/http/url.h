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

// The URL without its user information and query, for messages and logs
// (keys sometimes travel in either).
std::string RedactUrl(std::string_view url);

}  // namespace base::http

#endif  // BASE_HTTP_URL_H_
