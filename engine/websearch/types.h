// The records and text operations shared by the web search client, its
// providers, its response store, the page fetcher and the passage finder.
#ifndef ENGINE_WEBSEARCH_TYPES_H_
#define ENGINE_WEBSEARCH_TYPES_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error/error.h"

namespace engine::websearch {

// One normalised query as handed to a provider.
struct Query {
  std::string text;
  int num_results = 5;  // 1 to 10
  // Empty, "day", "week", "month" or "year".
  std::string recency;
  // Normalised domains shared by all queries of one call; an entry beginning
  // with "-" excludes that domain.
  std::vector<std::string> domains;
};

// One search hit (JSON keys "title", "url", "snippet").
struct Result {
  std::string title;
  std::string url;
  std::string snippet;

  bool operator==(const Result&) const = default;
};

// A provider's service answered with HTTP status 429. Travels as the detail
// of a base::Error whose text is Message(), so a wrapped refusal is still
// found with error.Find<RateLimitError>().
struct RateLimitError {
  std::string provider;
  // Zero when the service named no usable delay.
  std::chrono::nanoseconds retry_after{0};
  // A short excerpt of the reply body.
  std::string detail;

  // "exa: rate limited (busy)", or "exa: rate limited" without a detail.
  std::string Message() const;
  base::Error ToError() const;
};

// Time-out of each provider request: ORVANE_WEB_TIMEOUT as a duration text
// ("20s", "1m30s"; surrounding white space ignored), read on every call; a
// text that does not parse or a duration that is not positive gives 20 s.
std::chrono::nanoseconds RequestTimeoutFromEnv();
inline constexpr std::chrono::seconds kDefaultRequestTimeout{20};

// The text with its ends trimmed and every inner run of Unicode white space
// made one blank.
std::string Collapse(std::string_view text);

// The text without leading and trailing Unicode white space.
std::string Trimmed(std::string_view text);

// The first n code points and whether anything was cut; n below 1 gives ""
// (cut when the text was not empty).
std::pair<std::string, bool> TruncateRunes(std::string_view text, int64_t n);

// The text with every code point replaced by its simple lower-case mapping
// (invalid bytes kept as they are).
std::string ToLowerSimple(std::string_view text);

// Code points of the text (each invalid byte counts as one).
size_t Utf8RuneCount(std::string_view text);

// The host (with its port, when given) of a web address; the address itself
// when it does not parse or names no host.
std::string HostLabel(std::string_view address);

}  // namespace engine::websearch

#endif  // ENGINE_WEBSEARCH_TYPES_H_
