/*
 * Gathers evidence for a claim and packs it into an Artifact without judging the claim.
 * SourceCheck drives the run: CheckQueries validates the request, CollectSources merges the search
 * outcomes into one ranked list, FetchForCheck reads the first few pages, and BuildPassages draws
 * passages from pages and snippets. The full evidence is stored before the passages are bounded
 * for the reply, so the stored copy can hold more than the caller gets.
 */
#include "engine/websearch/source_check.h"

#include <fmt/core.h>

#include <map>
#include <thread>
#include <unordered_set>

#include "base/json/writer.h"
#include "base/text/quote.h"
#include "base/text/trim.h"
#include "engine/websearch/client.h"
#include "engine/websearch/types.h"

namespace engine::websearch {
namespace json = base::json;

namespace {

// The sources of the outcomes in order of first appearance, 20 listed and
// the further new addresses counted.
std::pair<std::vector<ResearchSource>, int64_t> CollectSources(
    const std::vector<QueryOutcome>& outcomes, int64_t num_results) {
  std::vector<ResearchSource> sources;
  int64_t omitted = 0;
  std::unordered_set<std::string> seen;
  for (const QueryOutcome& outcome : outcomes) {
    size_t take = outcome.results.size();
    // The cap applies to each query's results, not to the merged list: two queries at 3 can give
    // up to 6 sources. Zero or less takes everything.
    if (num_results > 0) take = std::min<size_t>(take, static_cast<size_t>(num_results));
    for (size_t i = 0; i < take; ++i) {
      const Result& r = outcome.results[i];
      std::string url = Trimmed(r.url);
      // The trimmed address is the key and is compared exactly. It is recorded before the cap is
      // tested, so an address beyond the cap that turns up twice is counted as omitted once.
      if (url.empty() || !seen.insert(url).second) continue;
      if (sources.size() >= static_cast<size_t>(kMaxCheckSources)) {
        ++omitted;
        continue;
      }
      ResearchSource s;
      // Ranks start at 1 and follow the list without gaps, because skipped addresses never reach
      // this point.
      s.rank = static_cast<int>(sources.size()) + 1;
      s.url = url;
      s.title = Trimmed(r.title);
      s.domain = HostLabel(url);
      s.quality = ClassifySource(url);
      s.snippet = Trimmed(r.snippet);
      sources.push_back(std::move(s));
    }
  }
  return {std::move(sources), omitted};
}

// Without an id there is nothing to page through, so the hint stays empty. The doubled braces are
// fmt's escapes for literal ones.
std::string CheckHint(const std::string& id, const Artifact& a) {
  if (id.empty()) return "";
  std::string quoted = base::text::Quote(id);
  return fmt::format(
      "The complete evidence set ({} passage(s), {} source(s)) is stored as responseId {} — page "
      "it with get_search_content({{\"responseId\": {}, \"limit\": {}}}). This artifact contains "
      "evidence only; it does not assert whether the claim is true.",
      a.total_passages, a.sources.size(), quoted, quoted, kFetchHintPageSize);
}

}  // namespace

json::Value ToJson(const ResearchSource& s) {
  json::Value out = json::Value::MakeObject({{"rank", s.rank},
                                             {"url", s.url},
                                             {"title", s.title},
                                             {"domain", s.domain},
                                             {"quality", s.quality},
                                             {"fetched", s.fetched}});
  if (!s.snippet.empty()) out["snippet"] = s.snippet;
  out["snippetOrigin"] = s.snippet_origin;
  if (!s.error.empty()) out["error"] = s.error;
  return out;
}

// Providers, omittedSources, truncated, responseId and hint are left out when empty, zero or
// false, while sources, passages and checks appear even as empty arrays. StoreArtifact relies on
// this to drop reply-only keys by clearing their fields.
json::Value ToJson(const Artifact& a) {
  json::Value out = json::Value::MakeObject(
      {{"claim", a.claim}, {"status", a.status}, {"rationale", a.rationale}});
  if (!a.providers.empty()) {
    json::Array providers;
    for (const std::string& p : a.providers) providers.emplace_back(p);
    out["providers"] = json::Value(std::move(providers));
  }
  json::Array sources;
  for (const ResearchSource& s : a.sources) sources.push_back(ToJson(s));
  out["sources"] = json::Value(std::move(sources));
  json::Array passages;
  for (const ResearchPassage& p : a.passages) passages.push_back(ToJson(p));
  out["passages"] = json::Value(std::move(passages));
  out["totalPassages"] = a.total_passages;
  if (a.omitted_sources > 0) out["omittedSources"] = a.omitted_sources;
  if (a.truncated) out["truncated"] = true;
  json::Array checks;
  for (const std::string& c : a.checks) checks.emplace_back(c);
  out["checks"] = json::Value(std::move(checks));
  if (!a.response_id.empty()) out["responseId"] = a.response_id;
  if (!a.hint.empty()) out["hint"] = a.hint;
  return out;
}

bool HostMatches(std::string_view host, std::string_view entry) {
  if (entry.starts_with('.')) return host == entry.substr(1) || host.ends_with(entry);
  return host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                           host[host.size() - entry.size() - 1] == '.');
}

std::string ClassifySource(std::string_view address) {
  std::string host = ToLowerSimple(HostLabel(address));
  if (host.starts_with("www.")) host.erase(0, 4);
  // The first class with a matching entry wins, so the order of the table decides for a host that
  // fits several.
  for (const SourceClass& c : SourceClasses()) {
    for (const std::string& entry : c.hosts) {
      if (HostMatches(host, entry)) return c.quality;
    }
  }
  return "unknown";
}

// Gives three checks, or four when sources were omitted, with that notice in third place. The
// artifact's omitted count must be set before the call.
std::vector<std::string> CheckList(std::string_view claim, const Artifact& a) {
  std::vector<std::string> out = {
      "Read each passage with its origin: «page» is text we fetched, «provider_summary» is the "
      "search engine's paraphrase and is not a quote.",
      "For page passages, open the same source at the given offset with get_search_content and "
      "confirm the sentence in context."};
  if (a.omitted_sources > 0) {
    out.push_back(fmt::format(
        "{} further source(s) were found but not listed (cap {}) — widen the query if the claim "
        "needs more coverage.",
        a.omitted_sources, kMaxCheckSources));
  }
  out.push_back(fmt::format(
      "Confirm the claim's own wording against the passages ({}): check numbers, dates, "
      "exam-board names and negation.",
      base::text::Quote(claim)));
  return out;
}

base::Result<std::vector<Query>> Client::CheckQueries(std::string_view claim,
                                                      const SourceCheckRequest& request) const {
  std::vector<std::string> texts;
  for (const std::string& q : request.queries) {
    std::string t = Trimmed(q);
    if (!t.empty()) texts.push_back(std::move(t));
  }
  // Blank queries were dropped above, so a list of nothing but blanks also falls back to the claim
  // as the single query.
  if (texts.empty()) texts.emplace_back(claim);
  // The limit counts repeated queries too, since duplicates are removed only at the end: nine
  // entries with one repeat are refused.
  if (texts.size() > static_cast<size_t>(kMaxCheckQueries)) {
    return base::Fail(fmt::format("too many queries: {} (max {})", texts.size(), kMaxCheckQueries),
                      base::ErrorKind::kInvalidArgument);
  }
  std::string recency = ToLowerSimple(base::text::TrimSpace(request.recency_filter));
  // These words ask for no time limit, which the queries carry as an empty string.
  if (recency == "all" || recency == "any" || recency == "none") recency.clear();
  if (!recency.empty() && recency != "day" && recency != "week" && recency != "month" &&
      recency != "year") {
    return base::Fail(fmt::format("recencyFilter must be day, week, month or year (got {})",
                                  base::text::Quote(request.recency_filter)),
                      base::ErrorKind::kInvalidArgument);
  }
  ASSIGN_OR_RETURN(std::vector<std::string> domains, NormalizeDomains(request.domain_filter));
  // A count below 1 becomes 5, or max_results if that is lower. A larger request is clamped while
  // still 64 bits wide, so the cast cannot cut off a huge number.
  const int num =
      request.num_results >= 1
          ? static_cast<int>(std::min<int64_t>(request.num_results, settings().max_results))
          : std::min(5, settings().max_results);
  std::vector<Query> out;
  std::unordered_set<std::string> seen;
  for (std::string& t : texts) {
    // Queries differing only in case run once, in the spelling that came first. The set keeps a
    // lower-case copy, which leaves t free to be moved.
    if (!seen.insert(ToLowerSimple(t)).second) continue;
    out.push_back(Query{std::move(t), num, recency, domains});
  }
  return out;
}

// Runs one thread per page and returns the pages in source order. Each thread writes only its own
// slot of a vector that is already at full size, so no lock is needed.
std::vector<StoredURL> Client::FetchForCheck(const base::Context& ctx,
                                             const std::vector<ResearchSource>& sources) const {
  const size_t n = std::min<size_t>(kCheckFetches, sources.size());
  std::vector<StoredURL> out(n);
  std::vector<std::thread> tasks;
  tasks.reserve(n);
  // At most three fetches, so every one has a slot of the three in flight.
  for (size_t i = 0; i < n; ++i) {
    // The index is captured by value because the loop changes it while threads run. The rest is
    // captured by reference, which holds only because every thread is joined before the return.
    tasks.emplace_back([&, i] { out[i] = FetchOne(ctx, sources[i].url, "readable"); });
  }
  for (std::thread& t : tasks) t.join();
  return out;
}

// Stores the evidence without the fields that describe one reply. The id cannot be part of the
// text, since PutResearch returns it only after the text is written.
std::string Client::StoreArtifact(const Artifact& artifact, std::vector<StoredURL> pages) {
  Artifact copy = artifact;
  copy.truncated = false;
  copy.response_id.clear();
  copy.hint.clear();
  std::string text = json::Write(ToJson(copy), json::kIndented);
  return store().PutResearch(copy.claim, std::move(text), std::move(pages));
}

base::Result<Artifact> Client::SourceCheck(const base::Context& ctx,
                                           const SourceCheckRequest& request) {
  Artifact a;
  a.claim = Trimmed(request.claim);
  if (a.claim.empty()) {
    return base::Fail("a claim is required (the statement to gather evidence about)",
                      base::ErrorKind::kInvalidArgument);
  }
  ASSIGN_OR_RETURN(std::vector<Query> queries, CheckQueries(a.claim, request));
  ASSIGN_OR_RETURN(auto chain, ChainFor(""));
  ASSIGN_OR_RETURN(std::vector<QueryOutcome> outcomes, SearchOutcomes(ctx, queries, chain));
  // The raw count is passed on, not the adjusted one: with 0 the queries ask for up to 5 results,
  // yet every result a provider returns is considered.
  auto [sources, omitted] = CollectSources(outcomes, request.num_results);
  a.sources = std::move(sources);
  a.omitted_sources = omitted;
  a.providers = UsedProviders(outcomes);

  std::map<std::string, StoredURL> fetched;
  std::vector<StoredURL> pages;
  if (request.fetch_content.value_or(true) && !a.sources.empty()) {
    for (StoredURL& page : FetchForCheck(ctx, a.sources)) {
      // A page without an error but also without text is not counted as fetched, and its source
      // then shows no error either.
      bool ok = page.error.empty() && !page.content.empty();
      for (ResearchSource& s : a.sources) {
        if (s.url != page.url) continue;
        s.fetched = ok;
        if (!page.error.empty()) s.error = page.error;
      }
      // Copied before the next line moves the page away. Failed pages go into the map alone and
      // are not stored.
      if (ok) pages.push_back(page);
      fetched[page.url] = std::move(page);
    }
  }

  std::vector<EvidenceSource> evidence;
  // Every listed source goes in, fetched or not, so a failed fetch can still contribute its
  // snippet.
  for (const ResearchSource& s : a.sources) evidence.push_back({s.rank, s.url, s.snippet});
  a.passages = BuildPassages(evidence, fetched, a.claim);
  // Taken before the passages are bounded, so it keeps the full number even when the reply is cut.
  a.total_passages = static_cast<int64_t>(a.passages.size());
  if (a.passages.empty()) {
    a.status = "missing-evidence";
    a.rationale =
        "No passages were retrieved for this claim. It is unchecked — not refuted. Try different "
        "queries, or narrower ones.";
  } else {
    a.status = "unclear";
    a.rationale = fmt::format(
        "{} passage(s) were retrieved. Deciding whether they support or contradict the claim is "
        "yours: this tool selects by word overlap, which cannot tell agreement from disagreement "
        "(\"no longer includes X\" and \"still includes X\" overlap almost completely).",
        a.passages.size());
  }
  a.checks = CheckList(a.claim, a);
  if (!a.passages.empty()) {
    // The checks must be in place by now to be part of the stored text. The hint follows because
    // it quotes the new id.
    a.response_id = StoreArtifact(a, std::move(pages));
    a.hint = CheckHint(a.response_id, a);
  }
  // Bounding comes last: any earlier and the store would receive the shortened list.
  BoundedPassages bounded = BoundPassages(std::move(a.passages));
  a.passages = std::move(bounded.passages);
  a.truncated = bounded.truncated;
  return a;
}

}  // namespace engine::websearch
