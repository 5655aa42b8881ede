// Addresses from settings, replies and the model: parsing never crashes; an
// address that parses has an http(s) scheme, a host, a port that fits in 16
// bits and a path that begins with "/"; the redacted form keeps no query.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/http/url.h"

namespace {
void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string redacted = base::http::RedactUrl(text);
  auto url = base::http::ParseUrl(text);
  if (!url) return 0;
  Check(url->scheme == "http" || url->scheme == "https", "another scheme", text);
  Check(!url->host.empty(), "no host", text);
  // An explicit ":0" reads as port 0, which no connection reaches.
  Check(url->port >= 0 && url->port <= 65535, "port out of range", text);
  Check(url->path.starts_with("/"), "path without its slash", text);
  Check(url->query.empty() || redacted.find("?" + url->query) == std::string::npos,
        "the query survived redaction", text);
  return 0;
}
