/*
 * Runs the web search client against a local test server that plays the providers, then compares
 * the response with the requests the server recorded. A fixture builds most of the clients: it
 * puts providers pointing at the server into the chain and replaces the rate-limit wait with one
 * that only records the delay, so retry tests take no real time. Requests run on several threads,
 * so tests sort what arrived or gather calls on a condition variable instead of relying on timing.
 * The environment tests build clients directly, because the chain is read from the environment
 * during construction.
 */
#include "engine/websearch/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/testing/scoped_env.h"
#include "base/testing/test_server.h"
#include "engine/websearch/exa_provider.h"
#include "engine/websearch/store_id_matcher.h"
#include "engine/websearch/tavily_provider.h"

namespace engine::websearch {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;
using namespace std::chrono_literals;
using ::base::testing::RecordedRequest;
using ::base::testing::Reply;
using ::base::testing::TestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace json = base::json;

base::Context ClientBg() { return base::Context::Background(); }

// A Tavily-style reply with `n` results named after the query.
std::string TavilyReply(const std::string& query, int n, const std::string& snippet = "s") {
  json::Array results;
  for (int i = 0; i < n; ++i) {
    results.push_back(json::Value::MakeObject({{"title", query + " " + std::to_string(i)},
                                               {"url", "https://r.example/" + std::to_string(i)},
                                               {"content", snippet}}));
  }
  return json::Write(json::Value::MakeObject({{"results", json::Value(std::move(results))}}));
}

// Lets a handler answer with titles named after the query it was sent. A body that is not JSON or
// has no "query" gives an empty string, but a "query" that is present must be a string, since the
// result of GetString is dereferenced unchecked.
std::string QueryOf(const RecordedRequest& r) {
  auto body = json::Parse(r.body);
  if (!body.has_value() || body->Find("query") == nullptr) return "";
  return std::string(*body->Find("query")->GetString());
}

using ::base::testing::ScopedEnv;

// A client whose chain is the given providers and whose rate-limit waits
// are recorded instead of slept.
struct ClientFixture {
  std::mutex mu;
  // Filled from whichever thread runs the query. Tests read it without the lock, which is sound
  // only after Search has returned.
  std::vector<std::chrono::nanoseconds> waits;  // guarded by mu

  // The wait option captures this fixture by pointer, so the fixture must outlive each search made
  // through the client; declaring it first in a test ensures that.
  std::shared_ptr<Client> Make(std::vector<std::shared_ptr<Provider>> chain,
                               std::vector<ClientOption> more = {}) {
    std::vector<ClientOption> options = {[chain](ClientSettings& s) { s.providers = chain; },
                                         [this](ClientSettings& s) {
                                           s.wait = [this](const base::Context& ctx,
                                                           std::chrono::nanoseconds d) {
                                             std::lock_guard lock(mu);
                                             waits.push_back(d);
                                             // Keeps the Waiter contract: true means the delay
                                             // passed and the retry may go ahead, false means the
                                             // context ended first.
                                             return !ctx.Done();
                                           };
                                         }};
    // The extra options go last, and options apply in order, so a test can override the chain or
    // the wait set above.
    options.insert(options.end(), more.begin(), more.end());
    return NewClient(options);
  }
};

// The key "k" only has to be non-empty for the provider to count as configured. The path lets one
// server stand for several providers, each with its own replies.
std::shared_ptr<Provider> Tavily(const TestServer& server, std::string path = "/search") {
  return NewTavilyProvider("k", {WithEndpoint(server.Url(path))});
}

std::shared_ptr<Provider> Exa(const TestServer& server, std::string path = "/mcp") {
  return NewExaProvider({WithEndpoint(server.Url(path))});
}

TEST(SearchTest, NormalisationErrors) {
  ClientFixture f;
  TestServer server;
  auto client = f.Make({Tavily(server)});
  struct Case {
    SearchRequest request;
    std::string error;
  };
  // Blank queries are dropped before the check for an empty list. The limit of four counts
  // distinct queries: in the third case "a" plus b, A, c, d, e is six entries, "A" repeats "a"
  // without regard to case, and five remain. Messages quote the recency and domain values exactly
  // as given, with case and spaces intact, while provider names are lower-cased first, so "Tavily"
  // matches and only "bing" is reported. One unknown name fails the request even beside a known
  // one.
  const std::vector<Case> cases = {
      {{.query = "", .queries = {" ", ""}},
       "a query is required (pass query or a non-empty queries list)"},
      {{.queries = {"a", "b", "c", "d", "e"}},
       "too many queries: 5 (max 4 \xe2\x80\x94 merge the angles instead)"},
      {{.query = "a", .queries = {"b", "A", "c", "d", "e"}},
       "too many queries: 5 (max 4 \xe2\x80\x94 merge the angles instead)"},
      {{.query = "a", .num_results = -1}, "numResults must be at least 1"},
      {{.query = "a", .recency = "Fortnight"},
       "recencyFilter must be day, week, month or year (got \"Fortnight\")"},
      {{.query = "a", .domains = {"-"}}, "invalid domainFilter entry \"-\": a domain is required"},
      {{.query = "a", .domains = {" https:///nohost "}},
       "invalid domainFilter entry \" https:///nohost \""},
      {{.query = "a", .provider = "Tavily,bing"},
       "provider \"bing\" is not available (configured: tavily)"},
  };
  for (const Case& c : cases) {
    auto got = client->Search(ClientBg(), c.request);
    ASSERT_THAT(got, Not(IsOk())) << c.error;
    EXPECT_EQ(got.error().message(), c.error);
  }
  // Each of these errors must be found before a provider is called; the server has no handler here
  // and must see no request.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(SearchTest, QueriesCountsRecencyAndDomainsAsSent) {
  ClientFixture f;
  TestServer server;
  server.Handle("/search",
                [](const RecordedRequest& r) { return Reply::Json(TavilyReply(QueryOf(r), 1)); });
  auto client = f.Make({Tavily(server)});
  struct Case {
    SearchRequest request;
    std::vector<std::string> queries;
    int64_t max_results;
    std::string time_range;  // "" for none
    std::string include, exclude;
  };
  const std::vector<Case> cases = {
      {{.query = "Word", .queries = {"word", "second"}}, {"Word", "second"}, 5, "", "", ""},
      {{.query = "a", .num_results = 50, .recency = "Week"}, {"a"}, 10, "week", "", ""},
      {{.query = "a", .num_results = 3, .recency = "ALL"}, {"a"}, 3, "", "", ""},
      {{.query = "a",
        .domains = {"HTTPS://WWW.Example.ORG:8443/path?q", "-Pinterest.com.", "example.org/x",
                    "www.example.org", " "}},
       {"a"},
       5,
       "",
       R"(["www.example.org","example.org"])",
       R"(["pinterest.com"])"},
  };
  for (const Case& c : cases) {
    // The server is shared by all cases and its record only grows, so this marks where the
    // requests of the current case begin.
    size_t before = server.request_count();
    auto got = client->Search(ClientBg(), c.request);
    ASSERT_THAT(got, IsOk());
    auto sent = server.requests();
    std::vector<std::string> queries;
    for (size_t i = before; i < sent.size(); ++i) {
      auto body = json::Parse(sent[i].body);
      ASSERT_THAT(body, IsOk());
      queries.push_back(std::string(*body->Find("query")->GetString()));
      EXPECT_EQ(*body->Find("max_results")->GetInt64(), c.max_results);
      const json::Value* range = body->Find("time_range");
      // A field missing from the body compares as "", so an empty expectation checks that the
      // field was left out and not sent as an empty value.
      EXPECT_EQ(range ? std::string(*range->GetString()) : "", c.time_range);
      const json::Value* inc = body->Find("include_domains");
      EXPECT_EQ(inc ? json::Write(*inc) : "", c.include);
      const json::Value* exc = body->Find("exclude_domains");
      EXPECT_EQ(exc ? json::Write(*exc) : "", c.exclude);
    }
    // Queries of one search run at the same time and may arrive in any order, so the sent ones are
    // compared sorted. The response must keep the request's order, so the last loop compares it
    // position by position.
    std::sort(queries.begin(), queries.end());
    std::vector<std::string> want = c.queries;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(queries, want);
    ASSERT_EQ(got->queries.size(), c.queries.size());
    for (size_t i = 0; i < c.queries.size(); ++i) EXPECT_EQ(got->queries[i].query, c.queries[i]);
  }
}

TEST(SearchTest, ChainsFromTheEnvironment) {
  struct Case {
    const char* provider;
    const char* orvane_key;
    const char* key;
    std::vector<std::string> want;
  };
  // Tavily joins the chain only with a key, so "tavily" without one falls back to Exa alone, as
  // does a list of unknown names. Order follows the variable, empty items are skipped and a
  // repeated name is kept. In the fifth case the first key is only spaces, which counts as unset,
  // so "k" from TAVILY_API_KEY is used.
  const std::vector<Case> cases = {
      {nullptr, nullptr, nullptr, {"exa"}},
      {nullptr, nullptr, "k", {"exa", "tavily"}},
      {"tavily", nullptr, nullptr, {"exa"}},
      {"bing, yahoo", nullptr, nullptr, {"exa"}},
      {" Tavily , ,EXA", "  ", "k", {"tavily", "exa"}},
      {"exa,exa", nullptr, nullptr, {"exa", "exa"}},
      {"tavily", "k2", nullptr, {"tavily"}},
  };
  for (const Case& c : cases) {
    // Must be in place before NewClient, which reads the variables once. All three are set for
    // each case, null standing for unset, so values from the machine running the test cannot leak
    // in.
    ScopedEnv env({{"ORVANE_WEB_PROVIDER", c.provider},
                   {"ORVANE_TAVILY_API_KEY", c.orvane_key},
                   {"TAVILY_API_KEY", c.key}});
    EXPECT_EQ(NewClient()->Providers(), c.want) << (c.provider ? c.provider : "(unset)");
  }
  ScopedEnv env({{"ORVANE_WEB_PROVIDER", nullptr},
                 {"ORVANE_TAVILY_API_KEY", nullptr},
                 {"TAVILY_API_KEY", nullptr}});
  // The chain here is the real Exa provider, but the unknown name is rejected before any provider
  // is called, so no request leaves the machine.
  auto got = NewClient()->Search(ClientBg(), SearchRequest{.query = "q", .provider = "Tavily"});
  ASSERT_THAT(got, Not(IsOk()));
  EXPECT_EQ(got.error().message(), "provider \"tavily\" is not available (configured: exa)");
  EXPECT_EQ(TavilyKey(), "");
}

TEST(SearchTest, EveryProviderFailingIsTheQueryErrorNotTheCalls) {
  ClientFixture f;
  TestServer server;
  server.On("/mcp", Reply::Text("exa down", 500));
  server.On("/search", Reply::Text("tavily down", 502));
  auto client = f.Make({Exa(server), Tavily(server)});
  auto got = client->Search(ClientBg(), SearchRequest{.query = "q"});
  ASSERT_THAT(got, IsOk());
  EXPECT_THAT(got->response_id, testing::IsStoreId('s'));
  EXPECT_THAT(got->providers, IsEmpty());
  ASSERT_EQ(got->queries.size(), 1u);
  // The chain adds each provider's name in front of its error, and the provider's own message
  // already starts with that name, hence "exa: exa:". Failures are joined with "; " in chain
  // order.
  EXPECT_EQ(got->queries[0].error,
            "exa: exa: HTTP 500: exa down; tavily: tavily: HTTP 502: tavily down");
  // The two empty lists are written differently on purpose of the format: no providers is [], no
  // results is null. Readers of the JSON depend on both forms.
  auto text = json::Write(ToJson(*got), json::kIndented);
  EXPECT_THAT(text, HasSubstr("\"providers\": []"));
  EXPECT_THAT(text, HasSubstr("\"results\": null"));
  // A search in which every query failed is still stored, so its response id can be looked up.
  EXPECT_THAT(client->store().Get(got->response_id), IsOk());

  // A provider that is not available is noted and skipped.
  auto keyless = f.Make({std::shared_ptr<Provider>(NewTavilyProvider(""))});
  auto skipped = keyless->Search(ClientBg(), SearchRequest{.query = "q"});
  ASSERT_THAT(skipped, IsOk());
  EXPECT_EQ(skipped->queries[0].error, "tavily: not configured, skipped");
  // A chain chosen as only commas has no provider at all.
  auto nobody = client->Search(ClientBg(), SearchRequest{.query = "q", .provider = " , "});
  // A value of only commas is not the same as an empty one: "" selects the whole chain, while " ,
  // " selects nothing and the query reports that.
  ASSERT_THAT(nobody, IsOk());
  EXPECT_EQ(nobody->queries[0].error, "no search provider is configured");
}

TEST(SearchTest, ShortRateLimitRetriedOnceLongOneFallsThrough) {
  {
    ClientFixture f;
    TestServer server;
    // The replies are served in order, 429 first and then a result. The delay of 2 s is within the
    // default limit of 3 s, so the same provider is asked again after one recorded wait.
    server.On("/search", {Reply::Text("busy", 429).Header("Retry-After", "2"),
                          Reply::Json(TavilyReply("q", 1))});
    auto client = f.Make({Tavily(server)});
    auto got = client->Search(ClientBg(), SearchRequest{.query = "q"});
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(got->queries[0].error, "");
    EXPECT_EQ(got->queries[0].provider, "tavily");
    EXPECT_EQ(server.requests("/search").size(), 2u);
    EXPECT_THAT(f.waits, ElementsAre(2s));
  }
  {
    ClientFixture f;
    TestServer server;
    // A delay of 10 s is over the 3 s limit, so the client does not wait at all and moves to the
    // next provider, here a second Tavily on another path.
    server.On("/search", Reply::Text("busy", 429).Header("Retry-After", "10"));
    server.On("/search2", Reply::Json(TavilyReply("q", 1)));
    auto client = f.Make({Tavily(server), Tavily(server, "/search2")});
    auto got = client->Search(ClientBg(), SearchRequest{.query = "q"});
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(server.requests("/search").size(), 1u);
    EXPECT_EQ(server.requests("/search2").size(), 1u);
    EXPECT_TRUE(f.waits.empty());
  }
  {
    // A retry that is limited again is not retried a second time.
    ClientFixture f;
    TestServer server;
    // A single reply is repeated for every request, so the retry meets the same 429. Two requests
    // in total show that the retry happened once and then gave up.
    server.On("/search", Reply::Text("busy", 429).Header("Retry-After", "1"));
    auto client = f.Make({Tavily(server)});
    auto got = client->Search(ClientBg(), SearchRequest{.query = "q"});
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(server.requests("/search").size(), 2u);
    EXPECT_EQ(got->queries[0].error, "tavily: tavily: rate limited (busy)");
  }
}

TEST(SearchTest, InlineBudgetCountsWhatItLeavesOut) {
  ClientFixture f;
  TestServer server;
  const std::string title60(60, 't');
  const std::string snippet(500, 's');
  server.Handle("/search", [&](const RecordedRequest&) {
    json::Array results;
    for (int i = 0; i < 10; ++i) {
      // The prefix is 18 bytes, so 42 more make 60. The last byte becomes the index, which keeps
      // the ten addresses distinct without changing their length.
      std::string url = "https://r.example/" + std::string(60 - 18, 'p');  // 60 bytes
      url.back() = static_cast<char>('0' + i);
      results.push_back(
          json::Value::MakeObject({{"title", title60}, {"url", url}, {"content", snippet}}));
    }
    return Reply::Json(
        json::Write(json::Value::MakeObject({{"results", json::Value(std::move(results))}})));
  });
  auto client = f.Make({Tavily(server)});
  auto got = client->Search(
      ClientBg(), SearchRequest{.queries = {"one", "two", "three", "four"}, .num_results = 10});
  ASSERT_THAT(got, IsOk());
  int kept = 0;
  for (const QueryOutcome& q : got->queries) {
    for (const Result& r : q.results) {
      ASSERT_EQ(r.url.size(), 60u);
      // The cut keeps 400 runes and adds a space and an ellipsis. The ellipsis is three bytes but
      // one rune, so the snippet is 402 runes long.
      EXPECT_EQ(r.snippet, std::string(400, 's') + " \xe2\x80\xa6");
      ++kept;
    }
  }
  // Each result costs 60 for the title, 60 for the address and 402 for the snippet, 522 runes in
  // all. Twenty-two of them take 11,484 of the 12,000 budget and one more would reach 12,006. The
  // budget is spent in query order, giving 10, 10, 2 and 0, and the other 18 of 40 are counted as
  // omitted.
  EXPECT_EQ(kept, 22);
  EXPECT_EQ(got->queries[0].results.size(), 10u);
  EXPECT_EQ(got->queries[1].results.size(), 10u);
  EXPECT_EQ(got->queries[2].results.size(), 2u);
  EXPECT_EQ(got->omitted_results, 18);
  EXPECT_THAT(got->hint, HasSubstr("(4 queries, 18 hit(s) past the inline budget counted in "
                                   "omittedResults)"));
  // The store keeps every result, with its snippet whole.
  auto entry = client->store().Get(got->response_id);
  ASSERT_THAT(entry, IsOk());
  // The fourth query has nothing inline, yet its ten results are stored: the budget and the
  // snippet cut apply to the response only.
  EXPECT_EQ((*entry)->queries[3].results.size(), 10u);
  EXPECT_EQ((*entry)->queries[3].results[0].snippet, snippet);
}

TEST(SearchTest, ResultsBeyondNumResultsAreCutAndTheHintSaysSo) {
  ClientFixture f;
  TestServer server;
  server.On("/search", Reply::Json(TavilyReply("q", 8, "  a\n\n b  ")));
  auto client = f.Make({Tavily(server)});
  auto got = client->Search(ClientBg(), SearchRequest{.query = "q"});
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got->queries[0].results.size(), 5u);
  // Runs of spaces and newlines inside a snippet become one space and the ends are trimmed.
  EXPECT_EQ(got->queries[0].results[0].snippet, "a b");
  const std::string id = got->response_id;
  EXPECT_EQ(got->hint,
            "Full results are stored as responseId \"" + id +
                "\" (1 query, 3 hit(s) beyond numResults not returned). Read more with "
                "get_search_content({\"responseId\": \"" +
                id +
                "\", \"queryIndex\": 0, \"limit\": 6000}) \xe2\x80\x94 it returns the complete "
                "provider text for a query in pages, and findText locates passages without "
                "paging. Snippets here are provider excerpts, NOT the page: to read a source in "
                "full, call fetch_content with its URL.");
  auto entry = client->store().Get(id);
  ASSERT_THAT(entry, IsOk());
  // Unlike the inline budget, the numResults cut also applies to the stored result list: the
  // provider sent 8, and 5 are kept here as in the response.
  EXPECT_EQ((*entry)->queries[0].results.size(), 5u);
  EXPECT_EQ((*entry)->queries[0].provider, "tavily");
  EXPECT_THAT((*entry)->queries[0].content,
              ::testing::StartsWith("q 0\nhttps://r.example/0\n\na b"));
}

TEST(SearchTest, CancelledWhileQueriesRun) {
  ClientFixture f;
  TestServer server;
  // The reply is held back, so the calls that reach the server stay in flight until the context is
  // cancelled.
  server.On("/search", Reply().WithholdHeaders());
  auto client = f.Make({Tavily(server)});
  auto [ctx, cancel] = ClientBg().WithCancel();
  std::thread canceller([&] {
    // Cancelling only after three requests have arrived makes sure that every slot is taken and
    // the fourth query is still waiting. After five seconds it cancels anyway, so a failure cannot
    // hang the test.
    server.WaitForRequests(3, 5000ms);
    cancel();
  });
  auto got = client->Search(ctx, SearchRequest{.queries = {"a", "b", "c", "d"}});
  // Joined before the assertions, because a fatal one returns at once and destroying a thread that
  // is still joinable ends the process.
  canceller.join();
  ASSERT_THAT(got, Not(IsOk()));
  EXPECT_EQ(got.error().message(), "context canceled");
  // The fourth query never got a slot.
  EXPECT_EQ(server.requests("/search").size(), 3u);
}

// Counts provider requests in flight on the fixture server.
// Counts the provider calls in flight. The first `gather` calls wait for one
// another (up to a generous bound), so the peak does not depend on how
// quickly a loaded machine starts the calls.
struct InFlight {
  std::mutex mu;
  std::condition_variable changed;
  int now = 0;
  int peak = 0;
  int arrived = 0;
  // Must not exceed the number of calls that can really be in flight together, or the waiting
  // calls sit out the full 20 seconds.
  int gather = 3;

  Reply Serve(const RecordedRequest& r) {
    {
      std::unique_lock lock(mu);
      peak = std::max(peak, ++now);
      ++arrived;
      changed.notify_all();
      // The lock is released while waiting, which lets the other calls arrive. The count of
      // arrivals never drops between resets, so once the group is complete a later call, such as
      // the fourth of four, passes straight through.
      changed.wait_for(lock, 20s, [&] { return arrived >= gather; });
    }
    // Long enough for a call beyond the limit to show in the peak.
    std::this_thread::sleep_for(100ms);
    {
      std::lock_guard lock(mu);
      --now;
    }
    return Reply::Json(TavilyReply(QueryOf(r), 1));
  }
  int Peak() {
    std::lock_guard lock(mu);
    return peak;
  }
  // Call it only between searches. The in-flight count is left alone because each call lowers it
  // before its reply is sent, so it is back to zero once the searches have returned.
  void Reset(int gather_calls) {
    std::lock_guard lock(mu);
    peak = 0;
    arrived = 0;
    gather = gather_calls;
  }
};

TEST(SearchTest, AtMostThreeProviderCallsPerSearch) {
  ClientFixture f;
  InFlight counter;
  base::testing::TestServerOptions o;
  // Every call blocks a server thread while it is counted. The server needs more threads than the
  // expected peak, or its own limit would hide calls beyond the client's.
  o.threads = 12;
  TestServer server(o);
  server.Handle("/search", [&](const RecordedRequest& r) { return counter.Serve(r); });
  auto client = f.Make({Tavily(server)});
  auto one = client->Search(ClientBg(), SearchRequest{.queries = {"a", "b", "c", "d"}});
  ASSERT_THAT(one, IsOk());
  EXPECT_EQ(counter.Peak(), 3);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(one->queries[i].results.size(), 1u);
  EXPECT_THAT(one->providers, ElementsAre("tavily"));

  // Two searches at once each have their own three.
  counter.Reset(4);
  std::thread other([&] {
    EXPECT_THAT(client->Search(ClientBg(), SearchRequest{.queries = {"e", "f", "g", "h"}}), IsOk());
  });
  EXPECT_THAT(client->Search(ClientBg(), SearchRequest{.queries = {"i", "j", "k", "l"}}), IsOk());
  other.join();
  // One search can hold at most three calls, so gathering four needs both searches at once. A peak
  // of at least 4 shows that the limit belongs to a search and not to the client, and 6 is twice
  // three.
  EXPECT_LE(counter.Peak(), 6);
  EXPECT_GE(counter.Peak(), 4);
}

TEST(DefaultClientTest, OneClientForEveryCaller) {
  std::vector<std::shared_ptr<Client>> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector sized beforehand, so no lock is needed. The
  // index is captured by value because the loop goes on changing it.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = Default(); });
  for (auto& t : threads) t.join();
  for (const auto& c : seen) EXPECT_EQ(c.get(), seen[0].get());
  EXPECT_FALSE(Default()->guard().allow_loopback);
  EXPECT_EQ(Default()->fetch_excerpt_runes(), 4000);
}

TEST(NewClientTest, OptionsApplyBeforeTheFetchClientIsBuilt) {
  // The fetch client takes its guard when it is built, so the page on the local server can be read
  // only if the option was applied before that.
  auto client = NewClient({[](ClientSettings& s) { s.guard.allow_loopback = true; }});
  TestServer server;
  server.On("/page", Reply::Text("local"));
  auto got = client->fetch_http()->Do(ClientBg(), base::http::Request::Get(server.Url("/page")));
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got->body, "local");
  // Same server and same page without the option: the refusal shows that the guard setting alone
  // made the difference above.
  auto strict = NewClient();
  auto refused =
      strict->fetch_http()->Do(ClientBg(), base::http::Request::Get(server.Url("/page")));
  ASSERT_THAT(refused, Not(IsOk()));
  EXPECT_TRUE(IsBlockedAddress(refused.error()));
}

}  // namespace
}  // namespace engine::websearch
