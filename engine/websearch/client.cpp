/*
 * Runs web searches over an ordered chain of providers and shapes the answer for a caller with
 * limited room. Search checks the request, picks the chain and runs the queries in parallel;
 * within a query the providers are tried in turn until one answers. The hits then go two ways: a
 * copy with long snippets into the store, and a shorter one, bounded by a budget, into the
 * response. The response id ties the two together, so the inline copy can drop hits that remain
 * readable from the store.
 */
#include "engine/websearch/client.h"

#include <fmt/core.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/sync/semaphore.h"
#include "base/text/quote.h"
#include "base/text/trim.h"
#include "engine/websearch/exa_provider.h"
#include "engine/websearch/tavily_provider.h"

namespace engine::websearch {
namespace {

namespace json = base::json;

constexpr int kDefaultNumResults = 5;
// Bounds the stored copy only; the inline snippets follow settings_.snippet_runes.
constexpr int kStoredSnippetRunes = 20'000;
// The blank and the ellipsis come on top of the limit, so a cut text is two characters longer than
// the limit.
constexpr char kEllipsis[] = " \xe2\x80\xa6";

std::string ContextErrorText(const base::Context& ctx) {
  std::optional<base::Error> err = ctx.Err();
  return err ? err->message() : "context canceled";
}

// The fallback is needed when a wait is reported as broken off while the context itself holds no
// error, as a custom settings_.wait can do.
base::Error ContextError(const base::Context& ctx) {
  std::optional<base::Error> err = ctx.Err();
  return err ? *err : base::Error("context canceled", base::ErrorKind::kCanceled);
}

std::string CutWithEllipsis(std::string_view text, int runes) {
  auto [cut, truncated] = TruncateRunes(text, runes);
  if (truncated) cut += kEllipsis;
  return cut;
}

// An unset variable and one holding only white space both come back empty, so callers need a
// single check.
std::string EnvTrimmed(const char* name) {
  const char* raw = std::getenv(name);
  return raw == nullptr ? std::string() : std::string(base::text::TrimSpace(raw));
}

}  // namespace

json::Value ToJson(const Result& result) {
  return json::Value::MakeObject(
      {{"title", result.title}, {"url", result.url}, {"snippet", result.snippet}});
}

json::Value ToJson(const SearchResponse& response) {
  json::Array providers;
  for (const std::string& p : response.providers) providers.emplace_back(p);
  json::Array queries;
  for (const QueryOutcome& q : response.queries) {
    json::Value item = json::Value::MakeObject({{"query", q.query}});
    // A query that no provider answered has no provider key, whereas the error key is written even
    // when it is empty.
    if (!q.provider.empty()) item["provider"] = q.provider;
    item["error"] = q.error;
    // A query without hits gets null rather than an empty array.
    if (q.results.empty()) {
      item["results"] = nullptr;
    } else {
      json::Array results;
      for (const Result& r : q.results) results.push_back(ToJson(r));
      item["results"] = json::Value(std::move(results));
    }
    queries.push_back(std::move(item));
  }
  json::Value out = json::Value::MakeObject({{"responseId", response.response_id},
                                             {"providers", json::Value(std::move(providers))},
                                             {"queries", json::Value(std::move(queries))}});
  if (response.omitted_results > 0) out["omittedResults"] = response.omitted_results;
  out["hint"] = response.hint;
  return out;
}

// The ORVANE_ variable wins; one that is set but blank does not hide the general one.
std::string TavilyKey() {
  std::string key = EnvTrimmed("ORVANE_TAVILY_API_KEY");
  if (!key.empty()) return key;
  return EnvTrimmed("TAVILY_API_KEY");
}

// The order of the names becomes the order in which providers are tried.
std::vector<std::shared_ptr<Provider>> DefaultProviders() {
  std::vector<std::string> names;
  std::string configured = EnvTrimmed("ORVANE_WEB_PROVIDER");
  if (configured.empty()) {
    names = {"exa", "tavily"};
  } else {
    std::string_view rest = configured;
    while (true) {
      // Without a comma find returns npos, and substr then takes all that is left, so the last
      // name needs no extra handling. " Tavily,,EXA" gives tavily and exa, the empty piece being
      // dropped.
      size_t comma = rest.find(',');
      std::string name = ToLowerSimple(base::text::TrimSpace(rest.substr(0, comma)));
      if (!name.empty()) names.push_back(std::move(name));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  std::vector<std::shared_ptr<Provider>> chain;
  for (const std::string& name : names) {
    std::shared_ptr<Provider> p;
    if (name == "exa") {
      p = NewExaProvider();
    } else if (name == "tavily") {
      p = NewTavilyProvider(TavilyKey());
    } else {
      continue;  // unknown names are skipped without a message
    }
    if (p->Available()) chain.push_back(std::move(p));
  }
  // The chain never comes back empty: when nothing usable was named, Exa is added without asking
  // whether it is available.
  if (chain.empty()) chain.push_back(NewExaProvider());
  return chain;
}

// Reduces each entry to a lower-case host and keeps a leading minus as the mark of exclusion.
// "-Example.com./docs" loses the minus, the path and the final dot, and ends as "-example.com".
// Blank entries are skipped, but one bad entry fails the whole list.
base::Result<std::vector<std::string>> NormalizeDomains(const std::vector<std::string>& domains) {
  std::vector<std::string> out;
  for (const std::string& entry : domains) {
    std::string_view d = base::text::TrimSpace(entry);
    if (d.empty()) continue;
    bool exclude = d.starts_with('-');
    if (exclude) d.remove_prefix(1);
    std::string host;
    if (d.find("://") != std::string_view::npos) {
      auto parts = SplitUrl(d);
      if (!parts.has_value() || parts->hostname.empty()) {
        return base::Fail(fmt::format("invalid domainFilter entry {}", base::text::Quote(entry)),
                          base::ErrorKind::kInvalidArgument);
      }
      host = parts->hostname;
    } else {
      host = std::string(d.substr(0, d.find('/')));
    }
    if (host.ends_with('.')) host.pop_back();
    host = ToLowerSimple(host);
    // Reached by entries such as "-", "." or "/", which have text but no host left after the cuts.
    if (host.empty()) {
      return base::Fail(fmt::format("invalid domainFilter entry {}: a domain is required",
                                    base::text::Quote(entry)),
                        base::ErrorKind::kInvalidArgument);
    }
    if (exclude) host = "-" + host;
    // The minus is part of the compared text, so a host and its exclusion count as two different
    // entries. The first occurrence fixes the order.
    if (std::find(out.begin(), out.end(), host) == out.end()) out.push_back(std::move(host));
  }
  return out;
}

// Lists providers in the order of their first use; failed queries carry an empty name and are
// passed over.
std::vector<std::string> UsedProviders(const std::vector<QueryOutcome>& outcomes) {
  std::vector<std::string> out;
  for (const QueryOutcome& o : outcomes) {
    if (o.provider.empty()) continue;
    if (std::find(out.begin(), out.end(), o.provider) == out.end()) out.push_back(o.provider);
  }
  return out;
}

// The argument is moved into settings_, and the other two members are built from settings_.
// Members are initialized in declaration order, so settings_ has to stay declared before them.
Client::Client(ClientSettings settings)
    : settings_(std::move(settings)),
      store_(std::make_unique<Store>(settings_.store)),
      fetch_http_(NewFetchHTTPClient(settings_.guard, settings_.fetch)) {}

std::shared_ptr<Client> NewClient(const std::vector<ClientOption>& options) {
  ClientSettings settings;
  settings.providers = DefaultProviders();
  // Options run after the defaults are in place and in the order given, so they can replace the
  // provider chain, and a later option overrides an earlier one.
  for (const ClientOption& option : options) {
    if (option) option(settings);
  }
  return std::make_shared<Client>(std::move(settings));
}

std::shared_ptr<Client> Default() {
  static std::once_flag once;
  static std::shared_ptr<Client> client;
  // The client is built on the first call, so later changes to the environment variables do not
  // alter its provider chain.
  std::call_once(once, [] { client = NewClient(); });
  return client;
}

std::vector<std::string> Client::Providers() const {
  std::vector<std::string> names;
  for (const auto& p : settings_.providers) names.push_back(p->Name());
  return names;
}

base::Result<Client::Normalized> Client::Normalize(const SearchRequest& request) const {
  std::vector<std::string> texts;
  std::vector<std::string> seen;  // lower-cased
  // Duplicates are found by their lower-case form, but the first spelling is kept. A query of
  // "Rust" with the list "rust ", "go" yields "Rust" and "go". The single query is added first and
  // so gets index 0.
  auto add = [&](std::string_view raw) {
    std::string_view text = base::text::TrimSpace(raw);
    if (text.empty()) return;
    std::string lower = ToLowerSimple(text);
    if (std::find(seen.begin(), seen.end(), lower) != seen.end()) return;
    seen.push_back(std::move(lower));
    texts.emplace_back(text);
  };
  add(request.query);
  for (const std::string& q : request.queries) add(q);
  if (texts.empty()) {
    return base::Fail("a query is required (pass query or a non-empty queries list)",
                      base::ErrorKind::kInvalidArgument);
  }
  // The limit applies after blanks and duplicates are gone, so repeated queries do not use it up.
  if (static_cast<int>(texts.size()) > settings_.max_queries) {
    return base::Fail(
        fmt::format("too many queries: {} (max {} \xe2\x80\x94 merge the angles instead)",
                    texts.size(), settings_.max_queries),
        base::ErrorKind::kInvalidArgument);
  }
  if (request.num_results < 0) {
    return base::Fail("numResults must be at least 1", base::ErrorKind::kInvalidArgument);
  }
  // The minimum is taken in 64 bits before narrowing, so a huge request becomes max_results
  // instead of overflowing int.
  int num = request.num_results == 0
                ? kDefaultNumResults
                : static_cast<int>(std::min<int64_t>(request.num_results, settings_.max_results));
  std::string recency = ToLowerSimple(base::text::TrimSpace(request.recency));
  // These words mean no time limit, which the query expresses as an empty string.
  if (recency == "all" || recency == "any" || recency == "none") recency.clear();
  if (!recency.empty() && recency != "day" && recency != "week" && recency != "month" &&
      recency != "year") {
    return base::Fail(fmt::format("recencyFilter must be day, week, month or year (got {})",
                                  base::text::Quote(request.recency)),
                      base::ErrorKind::kInvalidArgument);
  }
  ASSIGN_OR_RETURN(std::vector<std::string> domains, NormalizeDomains(request.domains));
  Normalized out;
  for (std::string& text : texts) {
    out.queries.push_back(Query{std::move(text), num, recency, domains});
  }
  return out;
}

base::Result<std::vector<std::shared_ptr<Provider>>> Client::ChainFor(std::string_view name) const {
  std::string value = ToLowerSimple(base::text::TrimSpace(name));
  if (value.empty() || value == "auto") return settings_.providers;
  std::vector<std::string> requested;
  std::string_view rest = value;
  while (true) {
    size_t comma = rest.find(',');
    std::string_view piece = base::text::TrimSpace(rest.substr(0, comma));
    if (!piece.empty()) requested.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  const std::vector<std::string> configured = Providers();
  // Names are checked before any provider is chosen, so one unknown name fails the request even if
  // the others are configured.
  for (const std::string& r : requested) {
    if (std::find(configured.begin(), configured.end(), r) == configured.end()) {
      std::string list;
      for (size_t i = 0; i < configured.size(); ++i) {
        if (i > 0) list += ", ";
        list += configured[i];
      }
      return base::Fail(
          fmt::format("provider {} is not available (configured: {})", base::text::Quote(r), list),
          base::ErrorKind::kInvalidArgument);
    }
  }
  std::vector<std::shared_ptr<Provider>> chain;
  // Walking the configured list keeps its order. With exa before tavily configured, a request for
  // "tavily,exa" still tries exa first.
  for (const auto& p : settings_.providers) {
    if (std::find(requested.begin(), requested.end(), p->Name()) != requested.end()) {
      chain.push_back(p);
    }
  }
  return chain;
}

// Retries at most once, and only for a rate limit that names a positive wait no longer than
// max_retry_wait. With any other error, or a longer wait, the caller gets the failure at once and
// can move on to the next provider.
base::Result<std::vector<Result>> Client::SearchWith(const base::Context& ctx,
                                                     const Provider& provider,
                                                     const Query& query) const {
  auto results = provider.Search(ctx, query);
  if (results.has_value()) return results;
  const RateLimitError* limited = results.error().Find<RateLimitError>();
  if (limited == nullptr || limited->retry_after.count() <= 0 ||
      limited->retry_after > settings_.max_retry_wait) {
    return results;
  }
  const auto delay = limited->retry_after;
  // The two waits answer in opposite senses: settings_.wait returns true when the delay has run
  // out, ctx.WaitFor when the context ended first, hence the negation.
  bool waited = settings_.wait ? settings_.wait(ctx, delay) : !ctx.WaitFor(delay);
  // The context is asked again because it may have ended just as the delay ran out, and then no
  // second request should start.
  if (!waited || ctx.Done()) return base::Fail(ContextError(ctx));
  return provider.Search(ctx, query);
}

QueryOutcome Client::SearchOne(const base::Context& ctx, const Query& query,
                               const std::vector<std::shared_ptr<Provider>>& chain) const {
  QueryOutcome outcome;
  outcome.query = query.text;
  std::vector<std::string> notes;
  for (const auto& provider : chain) {
    if (!provider->Available()) {
      notes.push_back(provider->Name() + ": not configured, skipped");
      continue;
    }
    auto results = SearchWith(ctx, *provider, query);
    // An answer without hits also counts as success and ends the chain, so later providers serve
    // as a fallback for failures, not for empty results.
    if (results.has_value()) {
      outcome.provider = provider->Name();
      outcome.results = std::move(*results);
      return outcome;
    }
    // Once the context has ended, further providers would fail as well. The context error replaces
    // the notes collected so far.
    if (ctx.Done()) {
      outcome.error = ContextErrorText(ctx);
      return outcome;
    }
    notes.push_back(provider->Name() + ": " + results.error().message());
  }
  // Each provider that does not end the search leaves a note, so no notes means the chain was
  // empty.
  if (notes.empty()) {
    outcome.error = "no search provider is configured";
  } else {
    for (size_t i = 0; i < notes.size(); ++i) {
      if (i > 0) outcome.error += "; ";
      outcome.error += notes[i];
    }
  }
  return outcome;
}

base::Result<std::vector<QueryOutcome>> Client::SearchOutcomes(
    const base::Context& ctx, const std::vector<Query>& queries,
    const std::vector<std::shared_ptr<Provider>>& chain) const {
  // Sized up front so that each thread writes to its own element without a lock, and results keep
  // the order of the queries.
  std::vector<QueryOutcome> outcomes(queries.size());
  // With fewer than one slot no query could ever start.
  base::Semaphore slots(std::max(1, settings_.concurrency));
  std::vector<std::thread> tasks;
  tasks.reserve(queries.size());
  for (size_t i = 0; i < queries.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. The references stay
    // valid because all threads are joined before this method returns.
    tasks.emplace_back([&, i] {
      // A failed Acquire holds no slot, so this path leaves without Release.
      if (!slots.Acquire(ctx)) {
        outcomes[i].query = queries[i].text;
        outcomes[i].error = ContextErrorText(ctx);
        return;
      }
      outcomes[i] = SearchOne(ctx, queries[i], chain);
      slots.Release();
    });
  }
  for (std::thread& t : tasks) t.join();
  // If the context has ended by now, the whole search fails, even when some queries have already
  // finished.
  if (ctx.Done()) return base::Fail(ContextError(ctx));
  return outcomes;
}

base::Result<SearchResponse> Client::Search(const base::Context& ctx,
                                            const SearchRequest& request) {
  ASSIGN_OR_RETURN(Normalized normalized, Normalize(request));
  ASSIGN_OR_RETURN(auto chain, ChainFor(request.provider));
  ASSIGN_OR_RETURN(std::vector<QueryOutcome> outcomes,
                   SearchOutcomes(ctx, normalized.queries, chain));

  // Hits beyond the count asked for are neither shown nor stored.
  int beyond = 0;
  // Outcomes and normalized queries share their indexes, so each outcome is cut to the count its
  // own query asked for.
  for (size_t i = 0; i < outcomes.size(); ++i) {
    int want = normalized.queries[i].num_results;
    auto& results = outcomes[i].results;
    if (want > 0 && static_cast<int>(results.size()) > want) {
      beyond += static_cast<int>(results.size()) - want;
      results.resize(want);
    }
  }

  // The stored copy is built before the inline budget applies, so hits the budget leaves out can
  // still be read through the response id.
  std::vector<StoredQuery> stored;
  for (const QueryOutcome& o : outcomes) {
    StoredQuery q{o.query, o.provider, o.error, {}, {}};
    for (const Result& r : o.results) {
      q.results.push_back(
          Result{r.title, r.url, CutWithEllipsis(Collapse(r.snippet), kStoredSnippetRunes)});
    }
    stored.push_back(std::move(q));
  }
  const std::string id = store_->Put(kKindSearch, std::move(stored));

  // The inline budget: a result that does not fit is counted and skipped,
  // and a later, shorter one may still fit.
  SearchResponse response;
  response.response_id = id;
  // One budget covers all queries in order, so early ones can use it up. Later queries are still
  // listed, then without hits.
  int64_t total = 0;
  for (const QueryOutcome& o : outcomes) {
    QueryOutcome bounded{o.query, o.provider, o.error, {}};
    for (const Result& r : o.results) {
      std::string snippet = CutWithEllipsis(Collapse(r.snippet), settings_.snippet_runes);
      // The 8 is a fixed charge for each hit. With a budget of 100 and 40 used, a hit of 10 + 30 +
      // 20 + 8 = 68 would reach 108 and is skipped with the total left at 40. A following hit of
      // 43 then fits and brings it to 83.
      int64_t cost = total + static_cast<int64_t>(Utf8RuneCount(r.title)) +
                     static_cast<int64_t>(r.url.size()) +
                     static_cast<int64_t>(Utf8RuneCount(snippet)) + 8;
      if (cost > settings_.budget_runes) {
        ++response.omitted_results;
        continue;
      }
      bounded.results.push_back(Result{r.title, r.url, std::move(snippet)});
      total = cost;
    }
    response.queries.push_back(std::move(bounded));
  }
  // Taken from the provider names, not the hits, so a provider whose hits all missed the budget is
  // still listed.
  response.providers = UsedProviders(response.queries);

  const size_t n = response.queries.size();
  std::string hint = fmt::format("Full results are stored as responseId {} ({} quer{}",
                                 base::text::Quote(id), n, n == 1 ? "y" : "ies");
  // The two counts are reported separately because hits beyond the requested number were not
  // stored, while those past the budget were.
  if (beyond > 0) hint += fmt::format(", {} hit(s) beyond numResults not returned", beyond);
  if (response.omitted_results > 0) {
    hint += fmt::format(", {} hit(s) past the inline budget counted in omittedResults",
                        response.omitted_results);
  }
  hint += ")";
  // Doubled braces are fmt's escape for single ones, so the hint shows a call with the real id
  // that can be copied.
  hint += fmt::format(
      ". Read more with get_search_content({{\"responseId\": {}, \"queryIndex\": 0, \"limit\": "
      "6000}})",
      base::text::Quote(id));
  hint +=
      " \xe2\x80\x94 it returns the complete provider text for a query in pages, and findText "
      "locates passages without paging.";
  hint +=
      " Snippets here are provider excerpts, NOT the page: to read a source in full, call "
      "fetch_content with its URL.";
  response.hint = std::move(hint);
  return response;
}

}  // namespace engine::websearch
