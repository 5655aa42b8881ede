/*
 * Runs the Exa and Tavily providers against a local test server that plays scripted replies and
 * records requests, so that both what is sent and what comes back can be compared. A typical
 * provider test scripts a reply for a path, points the provider's endpoint at the server, calls
 * Search and checks the results or the exact error message. Tables of replies start a new server
 * for each case, so recorded requests do not mix. The remaining tests call the helpers directly,
 * without a provider.
 */
#include "engine/websearch/provider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "base/testing/result_matchers.h"
#include "base/testing/test_server.h"
#include "engine/websearch/exa_provider.h"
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
using ::testing::StartsWith;

namespace json = base::json;

base::Context Bg() { return base::Context::Background(); }

}  // namespace

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of Result itself. That is why the unnamed namespace is closed before it and opened again after
// it.
void PrintTo(const Result& r, std::ostream* os) {
  *os << "{" << r.title << " | " << r.url << " | " << r.snippet << "}";
}

namespace {

// A JSON-RPC tools/call reply carrying `text` as one text item.
std::string ToolReply(std::string_view text, bool is_error = false) {
  // A failed tool call is still a successful JSON-RPC reply: the flag sits inside `result`, and
  // there is no `error` member. The failure table covers that other shape separately.
  json::Value reply = json::Value::MakeObject({
      {"jsonrpc", "2.0"},
      {"id", 1},
      {"result", json::Value::MakeObject({
                     {"content", json::Value::MakeArray({json::Value::MakeObject(
                                     {{"type", "text"}, {"text", std::string(text)}})})},
                     {"isError", is_error},
                 })},
  });
  return json::Write(reply, json::kCompactUnescaped);
}

// Each entry takes a different path: the first has highlights that win over its text, the second
// has an empty title and a blank highlight so that host and text stand in, and the third has no
// URL and is dropped.
const char kJsonForm[] =
    R"({"results":[{"title":" Cell walls ","url":"https://bio.example/cells","text":"full text",)"
    R"("highlights":["Cellulose fibres","give strength"]},)"
    R"({"title":"","url":"https://plants.example:8080/x","text":"only text","highlights":[" "]},)"
    R"({"title":"No address","url":"","text":"dropped"}]})";

// The text holds the irregularities the block parser has to cope with: a line before the first
// block, a highlight on the line below its label, a block without a URL, two blocks with no "---"
// between them, and an empty title.
const char kBlockForm[] =
    "Search results follow.\n"
    "Title: Cell walls\nURL: https://bio.example/cells\nPublished: 2024\n"
    "Highlights:  \nCellulose fibres give strength.\n---\n"
    "Title: Missing address\nText: dropped\n"
    "Title: Plants\nURL: https://plants.example/x\nText: Plant text body\n"
    "Title: \nURL: https://host.example/p\nText: untitled body\n---\n";

std::unique_ptr<ExaProvider> ExaOn(const TestServer& server) {
  return NewExaProvider({WithEndpoint(server.Url("/mcp"))});
}

Query Q(std::string text, int n = 5) {
  Query q;
  q.text = std::move(text);
  q.num_results = n;
  return q;
}

TEST(ExaProviderTest, SendsOneToolCallWithoutHandshake) {
  TestServer server;
  server.On("/mcp", Reply::Json(ToolReply(kJsonForm)));
  Query q = Q("cell wall", 7);
  q.domains = {"-pinterest.com", "aqa.org.uk"};
  q.recency = "week";
  auto results = ExaOn(server)->Search(Bg(), q);
  ASSERT_THAT(results, IsOk());

  // A single request shows that no initialize exchange came before the tool call.
  ASSERT_EQ(server.request_count(), 1u);
  RecordedRequest r = server.requests()[0];
  EXPECT_EQ(r.method, "POST");
  // The endpoint was given as a bare "/mcp", so this parameter was added by the provider.
  EXPECT_EQ(r.query, "tools=web_search_exa");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.Header("Accept"), "application/json, text/event-stream");
  EXPECT_EQ(r.Header("x-exa-source"), "orvane");
  auto body = json::Parse(r.body);
  ASSERT_THAT(body, IsOk());
  EXPECT_EQ(*body->Find("jsonrpc")->GetString(), "2.0");
  EXPECT_EQ(*body->Find("id")->GetInt64(), 1);
  EXPECT_EQ(*body->Find("method")->GetString(), "tools/call");
  const json::Value* params = body->Find("params");
  EXPECT_EQ(*params->Find("name")->GetString(), "web_search_exa");
  // The filters travel as words of the query: "-pinterest.com" becomes "-site:pinterest.com", the
  // plain domain gets "site:", and "week" turns into "past week".
  EXPECT_EQ(*params->Find("arguments")->Find("query")->GetString(),
            "cell wall -site:pinterest.com site:aqa.org.uk past week");
  EXPECT_EQ(*params->Find("arguments")->Find("numResults")->GetInt64(), 7);
}

TEST(ExaProviderTest, RecencyWords) {
  // tm_year counts from 1900 and tm_mon from 0, so this is 15 March 2025. mktime reads it as local
  // time; noon in mid-month is far enough from a month or year boundary that the expected words
  // hold in any time zone.
  std::tm when{};
  when.tm_year = 2025 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 15;
  when.tm_hour = 12;
  auto now = std::chrono::system_clock::from_time_t(mktime(&when));
  Query q = Q("tides");
  EXPECT_EQ(ExaQuery(q, now), "tides");
  q.recency = "day";
  EXPECT_EQ(ExaQuery(q, now), "tides past 24 hours");
  q.recency = "month";
  EXPECT_EQ(ExaQuery(q, now), "tides March 2025");
  q.recency = "year";
  EXPECT_EQ(ExaQuery(q, now), "tides 2025");
}

TEST(ExaProviderTest, BothResultFormsAndBothReplyFramings) {
  // The two highlights are joined with a space, and the host that replaces an empty title keeps
  // its port.
  const std::vector<Result> json_form = {
      {"Cell walls", "https://bio.example/cells", "Cellulose fibres give strength"},
      {"plants.example:8080", "https://plants.example:8080/x", "only text"},
  };
  // The block without a URL vanishes and must not take its neighbour "Plants" with it, although no
  // separator divides them.
  const std::vector<Result> block_form = {
      {"Cell walls", "https://bio.example/cells", "Cellulose fibres give strength."},
      {"Plants", "https://plants.example/x", "Plant text body"},
      {"host.example", "https://host.example/p", "untitled body"},
  };
  struct Case {
    std::string name;
    Reply reply;
    std::vector<Result> want;
  };
  std::vector<Case> cases;
  cases.push_back({"json reply, json form", Reply::Json(ToolReply(kJsonForm)), json_form});
  cases.push_back({"json reply, block form", Reply::Json(ToolReply(kBlockForm)), block_form});
  cases.push_back({"sse reply, json form",
                   Reply::EventStream().Event("message", ToolReply(kJsonForm)), json_form});
  // The last event is not JSON, so the payload has to come from the one before it.
  cases.push_back({"sse reply ending in [DONE]",
                   Reply::EventStream().Data(ToolReply(kBlockForm)).Data("[DONE]"), block_form});
  // A search that finds nothing is a success with an empty list, not an error.
  cases.push_back({"empty json form", Reply::Json(ToolReply(R"({"results":[]})")), {}});
  for (Case& c : cases) {
    TestServer server;
    server.On("/mcp", c.reply);
    auto got = ExaOn(server)->Search(Bg(), Q("cells"));
    ASSERT_THAT(got, IsOk()) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(ExaProviderTest, FailuresNameTheProvider) {
  // Messages for other HTTP errors quote 300 characters of the body. The cut falls inside the 600
  // x's, so neither the white space nor the y's show up.
  const std::string long_body = std::string(600, 'x') + " \n\t " + std::string(400, 'y');
  struct Case {
    std::string name;
    Reply reply;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({"500 with a long body", Reply::Text(long_body, 500),
                   "exa: HTTP 500: " + std::string(300, 'x')});
  cases.push_back(
      {"tool error without text", Reply::Json(ToolReply("", true)), "exa: tool reported an error"});
  cases.push_back({"tool error with text", Reply::Json(ToolReply("  quota exceeded ", true)),
                   "exa: quota exceeded"});
  cases.push_back(
      {"rpc error",
       Reply::Json(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"bad args"}})"),
       "exa: bad args"});
  // The status is 200 but the body is not JSON, so the error quotes it with its white space
  // collapsed.
  cases.push_back({"unreadable", Reply::Text("<html>  gateway   oops</html>"),
                   "exa: unreadable reply: <html> gateway oops</html>"});
  // This is well-formed JSON with neither `result` nor `error`, which has to fail instead of
  // passing for an empty result list.
  cases.push_back({"no result", Reply::Json(R"({"jsonrpc":"2.0","id":1})"),
                   "exa: reply carried no result: {\"jsonrpc\":\"2.0\",\"id\":1}"});
  cases.push_back({"sse with only [DONE]", Reply::EventStream().Data("[DONE]"),
                   "exa: unreadable reply: data: [DONE]"});
  for (Case& c : cases) {
    TestServer server;
    server.On("/mcp", c.reply);
    auto got = ExaOn(server)->Search(Bg(), Q("q"));
    ASSERT_THAT(got, Not(IsOk())) << c.name;
    EXPECT_EQ(got.error().message(), c.error) << c.name;
    // None of these replies is a 429, so no rate-limit detail may be attached.
    EXPECT_EQ(got.error().Find<RateLimitError>(), nullptr) << c.name;
  }
}

TEST(ProvidersTest, RateLimitsCarryTheirDelay) {
  char date[64];
  std::time_t later = std::time(nullptr) + 120;
  std::tm gmt{};
#ifdef _WIN32
  // The Windows function takes its arguments in the opposite order to gmtime_r.
  gmtime_s(&gmt, &later);
#else
  gmtime_r(&later, &gmt);
#endif
  std::strftime(date, sizeof(date), "%a, %d %b %Y %H:%M:%S GMT", &gmt);
  struct Case {
    std::string retry_after;
    std::chrono::seconds min, max;
  };
  // The plain number must come back exactly. The date lies 120 seconds ahead but has whole-second
  // precision, and time passes before it is parsed, so a range is accepted. The empty value stands
  // for a reply without the header, which gives a delay of 0.
  const std::vector<Case> cases = {{"2", 2s, 2s}, {date, 100s, 121s}, {"", 0s, 0s}};
  for (const Case& c : cases) {
    TestServer server;
    Reply limited = Reply::Text(std::string(300, 'z'), 429);
    if (!c.retry_after.empty()) limited.Header("Retry-After", c.retry_after);
    server.On("/mcp", limited);
    server.On("/search", limited);
    auto exa = ExaOn(server)->Search(Bg(), Q("q"));
    auto tavily =
        NewTavilyProvider("k", {WithEndpoint(server.Url("/search"))})->Search(Bg(), Q("q"));
    for (auto* got : {&exa, &tavily}) {
      ASSERT_FALSE(got->has_value());
      const RateLimitError* limit = got->error().Find<RateLimitError>();
      ASSERT_NE(limit, nullptr) << got->error().message();
      EXPECT_GE(limit->retry_after, c.min) << c.retry_after;
      EXPECT_LE(limit->retry_after, c.max) << c.retry_after;
      // A rate-limit detail keeps 200 of the 300 characters sent, a shorter cut than the 300 used
      // for other HTTP errors.
      EXPECT_EQ(limit->detail, std::string(200, 'z'));
    }
    EXPECT_EQ(exa.error().message(), "exa: rate limited (" + std::string(200, 'z') + ")");
    EXPECT_THAT(tavily.error().message(), StartsWith("tavily: rate limited ("));
  }
}

TEST(RetryAfterTest, Table) {
  auto now =
      std::chrono::system_clock::from_time_t(1'700'000'000);  // Tue, 14 Nov 2023 22:13:20 GMT
  struct Case {
    std::string value;
    std::chrono::nanoseconds want;
  };
  // With `now` fixed at 22:13:20, the three accepted date forms lie 30, 60 and 120 seconds ahead,
  // and 22:00:00 is already past and gives 0. "soon" and "1.5" are neither whole numbers nor dates
  // that start with a weekday.
  const std::vector<Case> cases = {
      {"2", 2s},
      {" 10 ", 10s},
      {"0", 0s},
      {"-3", 0s},
      {"", 0s},
      {"soon", 0s},
      {"1.5", 0s},
      {"Tue, 14 Nov 2023 22:13:50 GMT", 30s},
      {"Tuesday, 14-Nov-23 22:14:20 GMT", 60s},
      {"Tue Nov 14 22:15:20 2023", 120s},
      {"Tue, 14 Nov 2023 22:00:00 GMT", 0s},
  };
  for (const Case& c : cases) EXPECT_EQ(RetryAfter(c.value, now), c.want) << c.value;
}

TEST(ReadReplyTest, StopsAtTheCapWithoutWaitingForTheRest) {
  TestServer server;
  server.On("/endless", Reply::EventStream().Send("0123456789").Stall());
  server.On("/short", Reply::Text("abc"));
  base::http::Client client;
  auto stream = client.Open(Bg(), base::http::Request::Get(server.Url("/endless")));
  ASSERT_THAT(stream, IsOk());
  // The first star unwraps the Result and the second the pointer to the stream. Five of the ten
  // bytes sent fill the cap, so the call has to return without seeing the end of the body.
  auto capped = ReadReply(**stream, 5);
  ASSERT_THAT(capped, IsOk());
  EXPECT_EQ(*capped, "01234");
  auto whole = client.Open(Bg(), base::http::Request::Get(server.Url("/short")));
  ASSERT_THAT(whole, IsOk());
  // Three bytes stay below the cap, so this read finishes on the end piece instead.
  EXPECT_EQ(*ReadReply(**whole, 5), "abc");
}

TEST(SnippetOfTest, CollapsedAndCutWithoutMarker) {
  EXPECT_EQ(SnippetOf("  a \n\n b  ", 10), "a b");
  EXPECT_EQ(SnippetOf("abcdef", 3), "abc");
  EXPECT_EQ(SnippetOf("abcdef", 0), "");
}

TEST(TavilyProviderTest, RequestAndReply) {
  TestServer server;
  server.On(
      "/search",
      Reply::Json(
          R"({"query":"q","results":[)"
          R"({"title":" Mitosis ","url":"https://bio.example/m","content":"  phases  ","score":0.9},)"
          R"({"title":"","url":"https://x.example/p","content":"c"},)"
          R"({"title":"gone","url":"","content":"c"}]})"));
  Query q = Q("mitosis", 4);
  q.domains = {"-pinterest.com", "aqa.org.uk"};
  q.recency = "week";
  auto got =
      NewTavilyProvider("  secret-key \n", {WithEndpoint(server.Url("/search"))})->Search(Bg(), q);
  ASSERT_THAT(got, IsOk());
  // Titles are trimmed, but the content is passed on as received, spaces included. An empty title
  // becomes the host, and the entry without a URL is dropped.
  EXPECT_EQ(*got, (std::vector<Result>{{"Mitosis", "https://bio.example/m", "  phases  "},
                                       {"x.example", "https://x.example/p", "c"}}));
  RecordedRequest r = server.requests()[0];
  // The key was passed with spaces and a newline around it, which must not reach the header.
  EXPECT_EQ(r.Header("Authorization"), "Bearer secret-key");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  // The body is compared as text, so the order of its members is fixed here too. The domain list
  // is split by the leading "-", which is removed from the excluded name.
  EXPECT_EQ(r.body,
            R"({"query":"mitosis","max_results":4,"search_depth":"basic","topic":"general",)"
            R"("include_domains":["aqa.org.uk"],"exclude_domains":["pinterest.com"],)"
            R"("time_range":"week"})");

  Query plain = Q("plain");
  ASSERT_THAT(NewTavilyProvider("k", {WithEndpoint(server.Url("/search"))})->Search(Bg(), plain),
              IsOk());
  // Unset filters are left out of the body, not sent as empty lists. Index 1 is used because the
  // same server already recorded the first search.
  EXPECT_EQ(server.requests()[1].body,
            R"({"query":"plain","max_results":5,"search_depth":"basic","topic":"general"})");
}

TEST(TavilyProviderTest, FailuresNeverShowTheKey) {
  struct Case {
    Reply reply;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({Reply::Json(R"({"detail":"Unauthorized: bad key"})", 401),
                   R"(tavily: key rejected (HTTP 401): {"detail":"Unauthorized: bad key"})"});
  cases.push_back({Reply::Text("forbidden", 403), "tavily: key rejected (HTTP 403): forbidden"});
  cases.push_back({Reply::Text("down", 502), "tavily: HTTP 502: down"});
  cases.push_back({Reply::Text("not json"), "tavily: unreadable reply: not json"});
  for (Case& c : cases) {
    TestServer server;
    server.On("/search", c.reply);
    // The key contains a word that no scripted reply uses, so finding it in a message could only
    // mean that the key leaked.
    auto got = NewTavilyProvider("tvly-SECRET", {WithEndpoint(server.Url("/search"))})
                   ->Search(Bg(), Q("q"));
    ASSERT_THAT(got, Not(IsOk()));
    EXPECT_EQ(got.error().message(), c.error);
    EXPECT_THAT(got.error().message(), ::testing::Not(HasSubstr("SECRET")));
  }
  // A key of nothing but spaces counts as none. Search fails by itself even when the caller has
  // not asked Available first.
  auto keyless = NewTavilyProvider("  ");
  EXPECT_FALSE(keyless->Available());
  auto none = keyless->Search(Bg(), Q("q"));
  ASSERT_THAT(none, Not(IsOk()));
  EXPECT_EQ(none.error().message(), "tavily: no API key (set ORVANE_TAVILY_API_KEY)");
}

TEST(TavilyProviderTest, KeyStaysOnTheServiceHost) {
  TestServer service;
  // A second server records the redirected request apart from the first one, which may carry the
  // key.
  TestServer named;
  named.On("/landing", Reply::Json(R"({"results":[]})"));
  std::string other = "other.example:" + std::to_string(named.port());
  // A redirect to another host name (mapped onto the loopback server).
  service.On("/search", Reply(307).Header("Location", "http://" + other + "/landing"));
  base::http::ClientOptions o;
  // The entry has the form host:port:address, so the made-up name reaches the loopback server
  // without a DNS lookup.
  o.resolve = {other + ":127.0.0.1"};
  auto http = std::make_shared<base::http::Client>(o);
  auto moved =
      NewTavilyProvider("tvly-SECRET", {WithEndpoint(service.Url("/search")), WithHTTPClient(http)})
          ->Search(Bg(), Q("q"));
  ASSERT_THAT(moved, IsOk());
  // This shows that the redirect was followed; without it the missing header would prove nothing.
  // It also guards the index below.
  ASSERT_EQ(named.requests().size(), 1u);
  EXPECT_FALSE(named.requests()[0].HasHeader("Authorization"));
}

TEST(ExaProviderTest, CancelledContextEndsTheRequest) {
  TestServer server;
  server.On("/mcp", Reply().WithholdHeaders());
  auto [ctx, cancel] = Bg().WithCancel();
  // Search blocks this thread, so the cancel has to come from another. Waiting for the request
  // first makes sure that an exchange in flight is cut off; after five seconds the cancel is sent
  // regardless, so the test cannot wait for it forever.
  std::thread canceller([&] {
    server.WaitForRequests(1, std::chrono::milliseconds(5000));
    cancel();
  });
  auto got = ExaOn(server)->Search(ctx, Q("q"));
  // The join comes before the assertions because a failed ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the whole program.
  canceller.join();
  ASSERT_THAT(got, Not(IsOk()));
  EXPECT_THAT(got.error().message(), StartsWith("exa: "));
  // Adding the provider's name to the message must not hide from callers that the error was a
  // cancellation.
  EXPECT_TRUE(got.error().IsCanceled());
}

TEST(ParseExaResultsTest, Edges) {
  EXPECT_TRUE(ParseExaResults("").empty());
  EXPECT_TRUE(ParseExaResults("{}").empty());
  // A JSON array is not the object form: the block form finds nothing in it.
  EXPECT_TRUE(ParseExaResults(R"([{"url":"https://a.example"}])").empty());
  // "Highlights:" has no value on its own line, so the snippet is taken from the next one, and the
  // closing "---" is not part of it.
  auto blocks = ParseExaResults("Title: A\nURL: https://a.example\nHighlights:\nfirst\n---");
  EXPECT_EQ(blocks, (std::vector<Result>{{"A", "https://a.example", "first"}}));
  // The lines end in CRLF here, and neither the carriage return nor the later [DONE] may end up in
  // the payload. Input without any data line, as below, comes back trimmed.
  EXPECT_EQ(SsePayload("event: message\r\ndata: {\"a\":1}\r\n\r\ndata: [DONE]\r\n"), "{\"a\":1}");
  EXPECT_EQ(SsePayload("  {\"x\":2} \n"), "{\"x\":2}");
}

}  // namespace
}  // namespace engine::websearch
