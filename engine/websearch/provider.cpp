/*
 * Builds provider configurations and holds the reply handling that providers share: capped body
 * reading, Retry-After parsing and snippets. Options are closures run in order over a config that
 * already has its endpoint, and a default client is made only if they leave none.
 */
#include "engine/websearch/provider.h"

#include <curl/curl.h>

#include <charconv>
#include <string>

#include "base/text/trim.h"

namespace engine::websearch {

// The closure assigns from its own copy instead of moving out of it, so one option can serve
// several configs.
ProviderOption WithEndpoint(std::string endpoint) {
  return [endpoint = std::move(endpoint)](ProviderConfig& c) { c.endpoint = endpoint; };
}

ProviderOption WithHTTPClient(std::shared_ptr<base::http::Client> http) {
  return [http = std::move(http)](ProviderConfig& c) { c.http = http; };
}

ProviderConfig NewProviderConfig(const std::vector<ProviderOption>& options, std::string endpoint) {
  ProviderConfig config{std::move(endpoint), nullptr};
  for (const ProviderOption& option : options) {
    // Calling an empty std::function would throw, so such options are skipped.
    if (option) option(config);
  }
  if (!config.http) {
    base::http::ClientOptions o;
    o.total_timeout = std::chrono::duration_cast<base::http::Duration>(RequestTimeoutFromEnv());
    o.proxy = base::http::ProxyMode::kEnvironment;
    config.http = std::make_shared<base::http::Client>(std::move(o));
  }
  return config;
}

base::Result<std::string> ReadReply(base::http::ResponseStream& stream, size_t limit) {
  using Piece = base::http::ResponseStream::Piece;
  std::string out;
  // A body of exactly `limit` bytes also leaves through Close, since its end piece has not been
  // read yet.
  while (out.size() < limit) {
    ASSIGN_OR_RETURN(Piece piece, stream.Read());
    if (piece.kind == Piece::Kind::kEnd) return out;
    // An expired wait does not end the reply, so reading goes on.
    if (piece.kind == Piece::Kind::kWaitExpired) continue;
    out.append(piece.data.substr(0, limit - out.size()));
  }
  stream.Close();
  return out;
}

std::chrono::nanoseconds RetryAfter(std::string_view value,
                                    std::chrono::system_clock::time_point now) {
  std::string_view v = base::text::TrimSpace(value);
  if (v.empty()) return std::chrono::nanoseconds(0);
  int64_t seconds = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
  // Every character must be used: "1.5" stops at the dot and goes on to the date check.
  if (ec == std::errc() && end == v.data() + v.size()) {
    if (seconds <= 0) return std::chrono::nanoseconds(0);
    // A delay beyond any sensible wait is kept within range rather than wrapped.
    seconds = std::min<int64_t>(seconds, 100LL * 365 * 24 * 3600);
    // The cap is 3,153,600,000 seconds, about 3.15e18 nanoseconds, which fits a signed 64-bit
    // count.
    return std::chrono::seconds(seconds);
  }
  // On overflow from_chars leaves `seconds` unchanged, so the sign alone picks between 0 and the
  // cap.
  if (ec == std::errc::result_out_of_range && end == v.data() + v.size()) {
    return v.front() == '-' ? std::chrono::nanoseconds(0)
                            : std::chrono::nanoseconds(std::chrono::hours(24 * 365 * 100));
  }
  // The three date forms of HTTP (IMF-fixdate, RFC 850 and asctime); the
  // form must name a weekday, which plain words and numbers never do.
  const std::string text(v);
  // curl_getdate needs a terminated string, which a view does not promise.
  time_t when = curl_getdate(text.c_str(), nullptr);
  if (when == -1) return std::chrono::nanoseconds(0);
  bool has_weekday = false;
  for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) {
    if (text.starts_with(day)) has_weekday = true;
  }
  if (!has_weekday) return std::chrono::nanoseconds(0);
  auto until = std::chrono::system_clock::from_time_t(when) - now;
  if (until.count() <= 0) return std::chrono::nanoseconds(0);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(until);
}

std::string SnippetOf(std::string_view body, int n) {
  if (n < 1) return "";
  return TruncateRunes(Collapse(body), n).first;
}

}  // namespace engine::websearch
