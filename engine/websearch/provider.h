// Search providers: the services the web search client asks, one query at a
// time, in the order of its chain. Every error of a provider begins with its
// name; an HTTP 429 comes back as a RateLimitError detail so the client can
// find its delay.
#ifndef ENGINE_WEBSEARCH_PROVIDER_H_
#define ENGINE_WEBSEARCH_PROVIDER_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/http/client.h"
#include "engine/websearch/types.h"

namespace engine::websearch {

class Provider {
 public:
  virtual ~Provider() = default;
  // Whether the provider can be used at all.
  virtual bool Available() const = 0;
  // As written in ORVANE_WEB_PROVIDER, in a request's provider value and in outcomes.
  virtual std::string Name() const = 0;
  virtual base::Result<std::vector<Result>> Search(const base::Context& ctx,
                                                   const Query& query) const = 0;
};

// What the option functions of a provider constructor may change.
struct ProviderConfig {
  std::string endpoint;
  std::shared_ptr<base::http::Client> http;  // none at first
};
using ProviderOption = std::function<void(ProviderConfig&)>;

// Options for tests and callers that bring their own transport.
ProviderOption WithEndpoint(std::string endpoint);
ProviderOption WithHTTPClient(std::shared_ptr<base::http::Client> http);

// Starts from `endpoint` and no client, applies the options in order, and
// when none supplied a client makes one whose whole-request time-out is
// RequestTimeoutFromEnv (proxies from the environment).
ProviderConfig NewProviderConfig(const std::vector<ProviderOption>& options, std::string endpoint);

// Most bytes of a reply body read; the rest is ignored.
inline constexpr size_t kMaxReplyBytes = 8 << 20;

// At most `limit` bytes of a reply body; reading stops there and the
// exchange is closed, so an endless body costs no more than the cap.
base::Result<std::string> ReadReply(base::http::ResponseStream& stream, size_t limit);

// The delay of a "Retry-After" value: whole seconds (0 for zero or less), or
// an HTTP date (time until then, 0 when past); anything else gives 0.
std::chrono::nanoseconds RetryAfter(
    std::string_view value,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The body collapsed and cut to n code points, without a marker; "" for n < 1.
std::string SnippetOf(std::string_view body, int n);

}  // namespace engine::websearch

#endif  // ENGINE_WEBSEARCH_PROVIDER_H_
