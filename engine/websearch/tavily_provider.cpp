/*
 * Turns a query into a JSON POST to the search endpoint and the reply into results. Search builds
 * the body, using SplitDomains for the domain filters, sends it with the bearer key, reads the
 * whole reply and then chooses the outcome by HTTP status. Only status 200 reaches
 * DecodeTavilyReply; the other statuses become errors that quote a short piece of the body. The
 * decoder is a separate function without network use, so it can be run on any text.
 */
#include "engine/websearch/tavily_provider.h"

#include <fmt/core.h>

#include "base/json/reader.h"
#include "base/json/typed_read.h"
#include "base/json/writer.h"
#include "base/text/trim.h"

#ifndef ZK_TAVILY_HOST
// Applies only when the build has not already defined the host.
#define ZK_TAVILY_HOST "api.tavily.com"
#endif

namespace engine::websearch {
namespace {

namespace json = base::json;

base::Error TavilyError(std::string message) { return base::Error("tavily: " + message); }

json::Value StringArray(const std::vector<std::string>& items) {
  json::Array out;
  for (const std::string& s : items) out.emplace_back(s);
  return json::Value(std::move(out));
}

}  // namespace

// Malformed structure and incomplete data are treated differently. A body that is not an object,
// an item that is neither null nor an object, or a field that cannot be read rejects the whole
// reply; null items and items without an address are merely skipped.
std::optional<std::vector<Result>> DecodeTavilyReply(std::string_view body) {
  auto parsed = json::Parse(body);
  if (!parsed.has_value() || !parsed->is_object()) return std::nullopt;
  const json::Array* results = nullptr;
  if (!json::ReadArray(*parsed, "results", &results)) return std::nullopt;
  std::vector<Result> out;
  // The read can succeed without yielding an array. That counts as a search with no hits, not as
  // an unreadable reply.
  if (results == nullptr) return out;
  for (const json::Value& item : *results) {
    if (item.is_null()) continue;
    if (!item.is_object()) return std::nullopt;
    std::string title, url, content;
    if (!json::ReadString(item, "title", &title) || !json::ReadString(item, "url", &url) ||
        !json::ReadString(item, "content", &content)) {
      return std::nullopt;
    }
    if (url.empty()) continue;
    Result r;
    r.title = std::string(base::text::TrimSpace(title));
    // Must come before url is moved from below. HostLabel falls back to the address itself, which
    // is not empty here, so each kept result has a title.
    if (r.title.empty()) r.title = HostLabel(url);
    r.url = std::move(url);
    r.snippet = std::move(content);
    out.push_back(std::move(r));
  }
  return out;
}

std::string DefaultTavilyEndpoint() { return std::string("https://") + ZK_TAVILY_HOST + "/search"; }

TavilyProvider::TavilyProvider(ProviderConfig config, std::string key)
    : endpoint_(std::move(config.endpoint)),
      key_(base::text::TrimSpace(key)),
      http_(std::move(config.http)) {}

std::unique_ptr<TavilyProvider> NewTavilyProvider(std::string key,
                                                  const std::vector<ProviderOption>& options) {
  return std::make_unique<TavilyProvider>(NewProviderConfig(options, DefaultTavilyEndpoint()),
                                          std::move(key));
}

// For {"a.example", "-b.example"} the first list holds "a.example" and the second "b.example".
std::pair<std::vector<std::string>, std::vector<std::string>> SplitDomains(
    const std::vector<std::string>& domains) {
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  for (const std::string& d : domains) {
    if (d.starts_with('-')) {
      out.second.push_back(d.substr(1));
    } else {
      out.first.push_back(d);
    }
  }
  return out;
}

base::Result<std::vector<Result>> TavilyProvider::Search(const base::Context& ctx,
                                                         const Query& query) const {
  // Without a key the search ends here, before any request is built or sent.
  if (key_.empty()) return base::Fail(TavilyError("no API key (set ORVANE_TAVILY_API_KEY)"));
  json::Value body = json::Value::MakeObject({
      {"query", query.text},
      {"max_results", query.num_results},
      {"search_depth", "basic"},
      {"topic", "general"},
  });
  auto [include, exclude] = SplitDomains(query.domains);
  // The optional fields are added only when they have a value, so an unfiltered query sends no
  // empty lists and no blank time range.
  if (!include.empty()) body["include_domains"] = StringArray(include);
  if (!exclude.empty()) body["exclude_domains"] = StringArray(exclude);
  if (!query.recency.empty()) body["time_range"] = query.recency;

  base::http::Request request =
      base::http::Request::Post(endpoint_, json::Write(body), "application/json");
  request.headers.Set("Authorization", "Bearer " + key_);

  ASSIGN_OR_RETURN(auto stream, http_->Open(ctx, request), "tavily");
  // The body is read before the status is looked at, because the error branches quote from it.
  // kMaxReplyBytes is handed over as the limit for the read.
  ASSIGN_OR_RETURN(auto reply, ReadReply(*stream, kMaxReplyBytes), "tavily: read response");
  const int status = stream->status();
  // Returned as a RateLimitError detail, so callers can find it by type and use its delay instead
  // of parsing the text. A missing Retry-After header is passed on as an empty string.
  if (status == 429) {
    return base::Fail(RateLimitError{"tavily",
                                     RetryAfter(stream->headers().Get("Retry-After").value_or("")),
                                     SnippetOf(reply, 200)}
                          .ToError());
  }
  // Kept apart from the general failure below so that the message points at the key.
  if (status == 401 || status == 403) {
    return base::Fail(
        TavilyError(fmt::format("key rejected (HTTP {}): {}", status, SnippetOf(reply, 200))));
  }
  if (status == 200) {
    std::optional<std::vector<Result>> results = DecodeTavilyReply(reply);
    // A 200 whose body does not decode is an error, which keeps it distinct from a search that
    // found nothing.
    if (!results) return base::Fail(TavilyError("unreadable reply: " + SnippetOf(reply, 200)));
    return std::move(*results);
  }
  return base::Fail(TavilyError(fmt::format("HTTP {}: {}", status, SnippetOf(reply, 300))));
}

}  // namespace engine::websearch
