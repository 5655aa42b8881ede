// Splitting a web address the way a standard URL parser does, for the rules
// that need the scheme, the host and the port of addresses of any scheme
// (base/http's parser accepts only absolute http and https addresses).
#ifndef ENGINE_WEBSEARCH_URL_PARTS_H_
#define ENGINE_WEBSEARCH_URL_PARTS_H_

#include <string>
#include <string_view>

#include "base/error/error.h"

namespace engine::websearch {

struct UrlParts {
  std::string scheme;     // as written
  std::string authority;  // host and port as written ("[::1]:8080"); empty when none
  std::string hostname;   // host without port and brackets
  std::string port;       // digits, empty when none
  std::string path;
  std::string query;
};

// Fails (kParse) on control characters, a missing scheme before ":", a
// colon in the first path segment of a relative address, an unclosed "[",
// and a port that is not all digits.
base::Result<UrlParts> SplitUrl(std::string_view address);

}  // namespace engine::websearch

#endif  // ENGINE_WEBSEARCH_URL_PARTS_H_
