#include "clients/agent/desktop/internal/deps/script_fetcher.h"

#include <fmt/core.h>

#include "base/http/client.h"

namespace desktop::deps {
namespace {

bool IsHttps(const std::string& url) { return url.rfind("https://", 0) == 0; }

}  // namespace

HttpsScriptFetcher::HttpsScriptFetcher() : HttpsScriptFetcher(Options{}) {}

HttpsScriptFetcher::HttpsScriptFetcher(Options options) : options_(options) {
  base::http::ClientOptions client;
  client.proxy = base::http::ProxyMode::kEnvironment;
  client.max_body_bytes = static_cast<int64_t>(options_.max_bytes);
  client.total_timeout = std::chrono::minutes(5);
  client.redirects = base::http::RedirectPolicy::kAsk;
  client.redirect_hook = [require_https =
                              options_.require_https](const base::http::RedirectInfo& info) {
    if (require_https && !IsHttps(info.to_url)) {
      return base::Status(base::Fail("redirect to " + info.to_url + " refused: not https",
                                     base::ErrorKind::kInvalidArgument));
    }
    return base::Ok();
  };
  client_ = std::make_unique<base::http::Client>(std::move(client));
}

HttpsScriptFetcher::~HttpsScriptFetcher() = default;

base::Result<std::string> HttpsScriptFetcher::Fetch(const base::Context& ctx,
                                                    const std::string& url) {
  if (options_.require_https && !IsHttps(url)) {
    return base::Fail("download " + url + ": only https addresses are allowed",
                      base::ErrorKind::kInvalidArgument);
  }
  ASSIGN_OR_RETURN(base::http::Response reply, client_->Do(ctx, base::http::Request::Get(url)));
  if (reply.status < 200 || reply.status > 299) {
    return base::Fail(fmt::format("download {}: HTTP status {}", url, reply.status),
                      base::ErrorKind::kNetwork);
  }
  return std::move(reply.body);
}

}  // namespace desktop::deps
