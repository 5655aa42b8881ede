// The web search client: one per process (Default), shared by every web
// tool. It owns the provider chain, the response store, the limits of a
// search and the guarded HTTP client of the page fetcher.
//
// A search normalises its request, runs up to four queries at once (three
// provider calls in flight per search) through the chain with fallback and
// one short rate-limit retry, caps and bounds the results inline, and keeps
// the full provider text in the store under a response id. A failing query
// is that query's error, never the call's.
//
// Configured once, when made, from ORVANE_WEB_PROVIDER ("exa,tavily" by
// default), ORVANE_TAVILY_API_KEY / TAVILY_API_KEY and ORVANE_WEB_TIMEOUT.
// Nothing changes after NewClient returns, so any number of searches may run
// at once; the store guards itself.
#ifndef ENGINE_WEBSEARCH_CLIENT_H_
#define ENGINE_WEBSEARCH_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/http/client.h"
#include "base/json/value.h"
#include "engine/websearch/fetch.h"
#include "engine/websearch/fetch_guard.h"
#include "engine/websearch/provider.h"
#include "engine/websearch/source_check.h"
#include "engine/websearch/store.h"
#include "engine/websearch/types.h"

namespace engine::websearch {

// The input of Search (the web_search tool's keys in brackets).
struct SearchRequest {
  std::string query;                 // "query"
  std::vector<std::string> queries;  // "queries"
  int64_t num_results = 0;           // "numResults"; 0 means 5
  std::string recency;               // "recencyFilter"
  std::vector<std::string> domains;  // "domainFilter"
  std::string provider;              // "provider"
};

// What one query produced.
struct QueryOutcome {
  std::string query;
  std::string provider;  // who answered; "" when nobody did
  std::string error;     // "" on success
  std::vector<Result> results;
};

struct SearchResponse {
  std::string response_id;
  std::vector<std::string> providers;
  std::vector<QueryOutcome> queries;
  int omitted_results = 0;
  std::string hint;
};

// The JSON of a search response: "responseId", "providers" (a list, empty
// when nobody answered), "queries" (each with "query", "provider" when set,
// "error" always and "results", null when empty), "omittedResults" when
// positive, "hint".
base::json::Value ToJson(const SearchResponse& response);
base::json::Value ToJson(const Result& result);

// Pauses for a rate-limit delay; false when the context ended first.
using Waiter = std::function<bool(const base::Context& ctx, std::chrono::nanoseconds delay)>;

// Everything NewClient sets; option functions change it before the client
// (and its guarded fetch client) is built.
struct ClientSettings {
  std::vector<std::shared_ptr<Provider>> providers;  // the chain, in fallback order
  Store::Options store;
  int max_queries = 4;
  int max_results = 10;
  int snippet_runes = 400;
  int budget_runes = 12'000;
  int concurrency = 3;
  int fetch_excerpt_runes = 4000;
  FetchGuardOptions guard;
  FetchClientSettings fetch;
  // A rate limit with a delay up to this long is retried once.
  std::chrono::nanoseconds max_retry_wait = std::chrono::seconds(3);
  Waiter wait;  // ctx.WaitFor by default
};
using ClientOption = std::function<void(ClientSettings&)>;

class Client {
 public:
  explicit Client(ClientSettings settings);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Store& store() { return *store_; }
  // Names of the configured chain, in order.
  std::vector<std::string> Providers() const;

  // Fails only on a malformed request, an unknown provider name, or the
  // context ending while queries run.
  base::Result<SearchResponse> Search(const base::Context& ctx, const SearchRequest& request);

  // Shared with the page fetcher and the source check.
  // The providers for a request's provider value ("" or "auto": the whole
  // chain), in configured order.
  base::Result<std::vector<std::shared_ptr<Provider>>> ChainFor(std::string_view name) const;
  // One outcome per query, in query order, at most `concurrency` provider
  // calls at a time; the context's error when it ended meanwhile.
  base::Result<std::vector<QueryOutcome>> SearchOutcomes(
      const base::Context& ctx, const std::vector<Query>& queries,
      const std::vector<std::shared_ptr<Provider>>& chain) const;

  // Reads up to three addresses at once (`url` first, then `urls`) in mode
  // "readable" (the default) or "raw". Fails only on a bad mode, a bad
  // address list or the context ending; each address's failure is its error.
  base::Result<FetchResponse> Fetch(const base::Context& ctx, std::string_view url,
                                    const std::vector<std::string>& urls, std::string_view mode);
  // One address in a normalised mode; never fails (the failure is `error`).
  StoredURL FetchOne(const base::Context& ctx, std::string_view address,
                     std::string_view mode) const;

  // Evidence for a claim: searches, the first three sources read, passages
  // built and bounded, the full artifact stored under an "r_" id. Fails on a
  // missing claim, a bad query list or filter, or the context ending while
  // the searches run.
  base::Result<Artifact> SourceCheck(const base::Context& ctx, const SourceCheckRequest& request);
  base::Result<std::vector<Query>> CheckQueries(std::string_view claim,
                                                const SourceCheckRequest& request) const;
  // The first three sources read in readable mode, in source order.
  std::vector<StoredURL> FetchForCheck(const base::Context& ctx,
                                       const std::vector<ResearchSource>& sources) const;
  // The artifact (all passages) stored with the pages that have text; its id.
  std::string StoreArtifact(const Artifact& artifact, std::vector<StoredURL> pages);

  const FetchGuardOptions& guard() const { return settings_.guard; }
  const std::shared_ptr<base::http::Client>& fetch_http() const { return fetch_http_; }
  int fetch_excerpt_runes() const { return settings_.fetch_excerpt_runes; }
  const ClientSettings& settings() const { return settings_; }

 private:
  struct Normalized {
    std::vector<Query> queries;
  };
  base::Result<Normalized> Normalize(const SearchRequest& request) const;
  QueryOutcome SearchOne(const base::Context& ctx, const Query& query,
                         const std::vector<std::shared_ptr<Provider>>& chain) const;
  base::Result<std::vector<Result>> SearchWith(const base::Context& ctx, const Provider& provider,
                                               const Query& query) const;

  const ClientSettings settings_;
  std::unique_ptr<Store> store_;
  std::shared_ptr<base::http::Client> fetch_http_;
};

// A client with the defaults (chain from the environment), then the options
// applied in order, then the guarded fetch client built from the result.
std::shared_ptr<Client> NewClient(const std::vector<ClientOption>& options = {});

// The process-wide client, built on first use (once, also when several
// threads arrive together) and never closed.
std::shared_ptr<Client> Default();

// The chain named by ORVANE_WEB_PROVIDER: known names that are available,
// in order (a name listed twice gives two providers); Exa alone when none.
std::vector<std::shared_ptr<Provider>> DefaultProviders();
// ORVANE_TAVILY_API_KEY, else TAVILY_API_KEY, trimmed.
std::string TavilyKey();

// Trimmed, lower-cased domains ("-" kept for exclusions), hosts taken from
// full addresses, one trailing dot dropped, duplicates removed.
base::Result<std::vector<std::string>> NormalizeDomains(const std::vector<std::string>& domains);

// Distinct non-empty provider names in order of first appearance.
std::vector<std::string> UsedProviders(const std::vector<QueryOutcome>& outcomes);

}  // namespace engine::websearch

#endif  // ENGINE_WEBSEARCH_CLIENT_H_
