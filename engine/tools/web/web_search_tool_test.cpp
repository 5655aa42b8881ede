/*
 * Checks the reader tool against entries placed straight into a client's store, and the search
 * tool against a local server posing as a provider. ToolFixture ties a client, a reader on that
 * client, a movable clock and predictable ids together, so expiry and whole replies can be tested
 * exactly. Most reader tests store an entry, pass its id through Read or ReadError, and inspect
 * the parsed reply or the message. The golden test goes the other way round: it searches first and
 * then reads back what the search stored.
 */
#include "engine/tools/web/web_search_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/reader.h"
#include "base/testing/result_matchers.h"
#include "base/testing/test_server.h"
#include "engine/websearch/tavily_provider.h"

namespace engine::tools::web {
namespace {

using ::base::testing::IsOk;
using namespace std::chrono_literals;
using ::base::testing::Reply;
using ::base::testing::TestServer;
using ::testing::HasSubstr;
using ::testing::Not;

namespace json = base::json;
namespace ws = engine::websearch;

base::Context Bg() { return base::Context::Background(); }

// The count is of units, not bytes: a two-byte character repeated 7000 times gives 14000 bytes.
std::string Repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// A client with a clock the test moves, fixed ids and the given chain.
struct ToolFixture {
  std::chrono::system_clock::time_point now =
      std::chrono::system_clock::time_point(std::chrono::hours(480'000));
  std::shared_ptr<ws::Client> client;
  std::shared_ptr<GetSearchContentTool> read;

  // The clock callback keeps a pointer to this fixture, so the fixture must stay where it was
  // built and must outlive any use of the client's store. Without a chain argument the provider
  // list is empty, which is enough for tests that only read stored text.
  explicit ToolFixture(std::vector<std::shared_ptr<ws::Provider>> chain = {}) {
    client = ws::NewClient({[this, chain](ws::ClientSettings& s) {
      s.providers = chain;
      s.store.now = [this] { return now; };
      // Fills the buffer with a0, a1, a2 and so on at each call; the id s_a0a1a2a3a4a5 in the
      // golden test comes from the first six bytes.
      s.store.random = [](std::span<uint8_t> out) -> base::Status {
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(0xa0 + i);
        return base::Ok();
      };
    }});
    read = NewGetSearchContentToolWith(client);
  }

  // Also checks for each reply that it has no final line feed and parses as JSON. After a failure
  // it returns a null value, so a broken call is recorded here with its input before the caller's
  // own checks run.
  json::Value Read(const std::string& input) {
    auto got = read->Execute(Bg(), input);
    EXPECT_THAT(got, IsOk()) << input << ": " << (got ? "" : got.error().message());
    if (!got.has_value()) return json::Value();
    EXPECT_FALSE(got->ends_with("\n"));
    auto parsed = json::Parse(*got);
    EXPECT_THAT(parsed, IsOk());
    return parsed.value_or(json::Value());
  }

  // An unexpected success yields an empty string, so the caller's comparison with a message fails
  // as well.
  std::string ReadError(const std::string& input) {
    auto got = read->Execute(Bg(), input);
    EXPECT_THAT(got, Not(IsOk())) << input;
    return got.has_value() ? "" : got.error().message();
  }
};

// A missing member and one that is not a string both give "<absent>", which keeps them apart from
// a member that holds an empty string.
std::string Str(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  return m && m->is_string() ? m->AsString() : "<absent>";
}
// The value -999 marks a missing or non-integer member; none of the tests expects it as a real
// number.
int64_t Int(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  return m && m->GetInt64() ? *m->GetInt64() : -999;
}

TEST(GetSearchContentTest, PagesThroughAStoredQuery) {
  ToolFixture f;
  // The text is 7000 characters of two bytes each, so an offset or limit counted in bytes would
  // show up as a wrong number or a split character.
  ws::StoredQuery q{
      "First Query", "exa", "", {{"t", "https://a.example", "s"}}, Repeat("\xc3\xa9", 7000)};
  std::string id = f.client->store().Put(ws::kKindSearch, {q, {"second", "", "", {}, "two"}});

  // The id is followed by a space inside the quotes, and the reply must carry it trimmed.
  json::Value first = f.Read(R"({"responseId":" )" + id + R"( "})");
  EXPECT_EQ(Str(first, "responseId"), id);
  EXPECT_EQ(Str(first, "kind"), "search");
  EXPECT_EQ(Str(first, "indexParam"), "queryIndex");
  EXPECT_EQ(Int(first, "index"), 0);
  EXPECT_EQ(Str(first, "query"), "First Query");
  EXPECT_EQ(Str(first, "provider"), "exa");
  EXPECT_EQ(Int(first, "hits"), 1);
  EXPECT_EQ(Int(first, "offset"), 0);
  EXPECT_EQ(Int(first, "total"), 7000);
  EXPECT_EQ(Int(first, "nextOffset"), 6000);
  EXPECT_EQ(Str(first, "content"), Repeat("\xc3\xa9", 6000));
  EXPECT_EQ(first.Find("url"), nullptr);
  EXPECT_EQ(first.Find("error"), nullptr);

  // Starts from the nextOffset of the first reply. Only 1000 characters remain, fewer than the
  // limit, and the nextOffset of 0 marks the end.
  json::Value rest = f.Read(R"({"responseId":")" + id + R"(","offset":6000,"limit":6000})");
  EXPECT_EQ(Str(rest, "content"), Repeat("\xc3\xa9", 1000));
  EXPECT_EQ(Int(rest, "nextOffset"), 0);

  struct Case {
    std::string args;
    int64_t offset, next;
    size_t runes;
  };
  // Limits of 20000, 0 and -4 all fall back to 6000, while 12000 is honoured and covers the whole
  // text. An offset of 9000 is pulled back to 7000 and reads nothing, -5 becomes 0, and 6990 with
  // a limit of 100 leaves 10 characters.
  const std::vector<Case> cases = {
      {R"("limit":20000)", 0, 6000, 6000},
      {R"("limit":0)", 0, 6000, 6000},
      {R"("limit":-4)", 0, 6000, 6000},
      {R"("limit":12000)", 0, 0, 7000},
      {R"("offset":9000)", 7000, 0, 0},
      {R"("offset":-5,"limit":10)", 0, 10, 10},
      {R"("offset":6990,"limit":100)", 6990, 0, 10},
  };
  for (const Case& c : cases) {
    json::Value got = f.Read(R"({"responseId":")" + id + R"(",)" + c.args + "}");
    EXPECT_EQ(Int(got, "offset"), c.offset) << c.args;
    EXPECT_EQ(Int(got, "nextOffset"), c.next) << c.args;
    // The size is in bytes, hence two for each expected character.
    EXPECT_EQ(Str(got, "content").size(), c.runes * 2) << c.args;
  }

  // The query text is padded and in capitals, and still selects the stored "second".
  json::Value by_text = f.Read(R"({"responseId":")" + id + R"(","query":" SECOND "})");
  EXPECT_EQ(Int(by_text, "index"), 1);
  EXPECT_EQ(Str(by_text, "content"), "two");
  // The second entry was stored without results, and a count of 0 is left out of the reply.
  EXPECT_EQ(by_text.Find("hits"), nullptr);
}

TEST(GetSearchContentTest, TargetErrors) {
  ToolFixture f;
  // The three entries cover the kinds that ResolveTarget tells apart: a search with one query, a
  // fetch with one good and one failed page, and a research entry without any source page.
  std::string search = f.client->store().Put(ws::kKindSearch, {{"q", "", "", {}, "x"}});
  std::string fetch =
      f.client->store().PutFetch({{.url = "https://a.example/p", .title = "A", .content = "page a"},
                                  {.url = "https://b.example/p", .error = "HTTP 404"}});
  std::string research = f.client->store().PutResearch("claim", "evidence text", {});
  // Builds the input from an id and further members; the second argument has to bring its own
  // leading comma.
  auto in = [](const std::string& id, const std::string& rest) {
    return R"({"responseId":")" + id + "\"" + rest + "}";
  };
  struct Case {
    std::string input;
    std::string error;
  };
  // Each message is compared in full, so any change of wording in the tool has to be repeated
  // here. The address with a capital A shows that pages are matched by exact text, unlike queries,
  // and the list with "a" and 5 shows that one good term does not rescue a bad item.
  const std::vector<Case> cases = {
      {R"({"responseId":"  "})", "responseId is required"},
      {R"({})", "responseId is required"},
      {R"({"responseId":"s_000000000000"})",
       "response not found: s_000000000000 (stored responses expire after an hour \xe2\x80\x94 "
       "run web_search or fetch_content again)"},
      {in(fetch, R"(,"queryIndex":0)"),
       "this responseId holds fetched pages, not search results \xe2\x80\x94 use urlIndex (or "
       "url) instead of queryIndex"},
      {in(search, R"(,"urlIndex":0)"),
       "this responseId holds search results, not fetched pages \xe2\x80\x94 use queryIndex (or "
       "query) instead of urlIndex"},
      {in(research, R"(,"urlIndex":0)"),
       "this research response stored no page text (it ran without fetching) \xe2\x80\x94 use "
       "queryIndex to read what it did store, or re-run it with fetching enabled"},
      {in(fetch, R"(,"urlIndex":2)"), "urlIndex 2 out of range: 2 page(s) stored"},
      {in(fetch, R"(,"urlIndex":-1)"), "urlIndex -1 out of range: 2 page(s) stored"},
      {in(fetch, R"(,"urlIndex":1)"), "page 1 was not stored: HTTP 404"},
      {in(fetch, R"(,"url":"https://A.example/p")"),
       "url not found in this response: https://A.example/p (it holds 2 page(s); omit url to "
       "read page 0)"},
      {in(search, R"(,"queryIndex":1)"), "queryIndex 1 out of range: 1 query stored"},
      {in(search, R"(,"query":"other")"),
       "query not found in this response: other (it holds 1 query; omit query to read the "
       "first)"},
      {in(search, R"(,"findText":"   ")"), "findText must not be empty"},
      {in(search, R"(,"findText":[""," "])"),
       "findText must contain at least one non-empty string"},
      {in(search, R"(,"findText":[])"), "findText must contain at least one non-empty string"},
      {in(search, R"(,"findText":5)"), "findText must be a string or an array of strings"},
      {in(search, R"(,"findText":["a",5])"), "findText must be a string or an array of strings"},
      {in(search, R"(,"findText":"x","findMode":"regex")"),
       "findMode must be exact, case-insensitive or fuzzy (got \"regex\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(f.ReadError(c.input), c.error) << c.input;
  // Inputs of the wrong type fail while being decoded, before the id is looked up, so the unknown
  // id "x" below is not reported as not found.
  EXPECT_THAT(f.ReadError(R"({"responseId":7})"), ::testing::StartsWith("failed to parse input: "));
  EXPECT_THAT(f.ReadError(R"({"responseId":"x","offset":1.5})"),
              ::testing::StartsWith("failed to parse input: "));
}

TEST(GetSearchContentTest, PageSelection) {
  ToolFixture f;
  std::string fetch = f.client->store().PutFetch(
      {{.url = "https://a.example/p", .title = "Page A", .content = "page a"},
       {.url = "https://b.example/p", .title = "Page B", .content = "page b"}});
  // The address is padded with spaces to show that it is trimmed before the comparison.
  json::Value by_url = f.Read(R"({"responseId":")" + fetch + R"(","url":" https://b.example/p "})");
  EXPECT_EQ(Int(by_url, "index"), 1);
  EXPECT_EQ(Str(by_url, "indexParam"), "urlIndex");
  EXPECT_EQ(Str(by_url, "url"), "https://b.example/p");
  EXPECT_EQ(Str(by_url, "title"), "Page B");
  // A page has no result list, so its hits are fixed at 1.
  EXPECT_EQ(Int(by_url, "hits"), 1);
  EXPECT_EQ(Str(by_url, "kind"), "fetch");
  // Both indexes: the page index wins.
  json::Value both = f.Read(R"({"responseId":")" + fetch + R"(","urlIndex":0,"queryIndex":3})");
  EXPECT_EQ(Str(both, "content"), "page a");
  // A null urlIndex is absent: query selection, which a fetch cannot serve.
  EXPECT_THAT(f.ReadError(R"({"responseId":")" + fetch + R"(","urlIndex":null})"),
              HasSubstr("holds fetched pages"));

  // A research entry with a source holds both sorts of text, so one id serves the two reads below:
  // with a urlIndex it gives the page, without one the claim's evidence.
  std::string research = f.client->store().PutResearch(
      "the claim", "evidence",
      {{.url = "https://src.example/", .title = "Source", .content = "src"}});
  json::Value page = f.Read(R"({"responseId":")" + research + R"(","urlIndex":0})");
  EXPECT_EQ(Str(page, "kind"), "research");
  EXPECT_EQ(Str(page, "url"), "https://src.example/");
  EXPECT_EQ(Str(page, "title"), "Source");
  // A page's label is its address, so the claim must not appear next to it.
  EXPECT_EQ(page.Find("query"), nullptr);
  json::Value claim = f.Read(R"({"responseId":")" + research + R"("})");
  EXPECT_EQ(Str(claim, "query"), "the claim");
  EXPECT_EQ(Str(claim, "content"), "evidence");
}

TEST(GetSearchContentTest, PassageMode) {
  ToolFixture f;
  // The stored word differs from the search term by one letter, so only the fuzzy mode can find
  // it. The filler on both sides makes the text far longer than one passage.
  std::string text = Repeat("filler words here. ", 200) + "Photosynthesys rate is high. " +
                     Repeat("more filler text. ", 200);
  std::string id = f.client->store().Put(ws::kKindSearch, {{"q", "", "", {}, text}});
  // The mode is padded and in capitals, and the limit is above 12000; the first must be normalised
  // and the second replaced by the full budget.
  json::Value got =
      f.Read(R"({"responseId":")" + id +
             R"(","findText":["photosynthesis rate"],"findMode":" FUZZY ","limit":20000})");
  EXPECT_EQ(Str(got, "mode"), "fuzzy");
  EXPECT_EQ(Int(got, "totalMatches"), 1);
  EXPECT_EQ(Int(got, "returnedMatches"), 1);
  EXPECT_EQ(got.Find("truncated"), nullptr);
  ASSERT_EQ(got.Find("passages")->AsArray().size(), 1u);
  const json::Value& p = got.Find("passages")->AsArray()[0];
  // The match member names the term that was asked for, while the text keeps the page's own
  // spelling.
  EXPECT_EQ(Str(p, "match"), "photosynthesis rate");
  EXPECT_THAT(Str(p, "text"), HasSubstr("Photosynthesys rate"));
  // Passage replies carry neither the content nor the paging offset.
  EXPECT_EQ(got.Find("content"), nullptr);
  EXPECT_EQ(got.Find("offset"), nullptr);

  // The default mode is case-insensitive; no match gives an empty list.
  json::Value none = f.Read(R"({"responseId":")" + id + R"(","findText":"chlorophyll"})");
  EXPECT_EQ(Str(none, "mode"), "case-insensitive");
  // An empty list has to be written as an array, not as null or a missing member, so callers can
  // loop over it without a check.
  EXPECT_TRUE(none.Find("passages")->is_array());
  EXPECT_EQ(Int(none, "totalMatches"), 0);

  // A limit out of range gives the full passage budget, not the page default.
  std::string long_text = Repeat("x", 5000) + " key " + Repeat("y", 5000);
  std::string long_id = f.client->store().Put(ws::kKindSearch, {{"q", "", "", {}, long_text}});
  json::Value budget =
      f.Read(R"({"responseId":")" + long_id + R"(","findText":"key","limit":20000})");
  EXPECT_EQ(budget.Find("truncated"), nullptr);
  // A limit within range is used as given: the passage is cut to 50 characters and the reply is
  // marked as truncated. The text is plain ASCII, so bytes and code points agree.
  json::Value cut = f.Read(R"({"responseId":")" + long_id + R"(","findText":"key","limit":50})");
  EXPECT_EQ(Str(cut.Find("passages")->AsArray()[0], "text").size(), 50u);
  EXPECT_TRUE(cut.Find("truncated")->AsBool());

  // null findText reads a page.
  json::Value page = f.Read(R"({"responseId":")" + id + R"(","findText":null})");
  EXPECT_NE(page.Find("content"), nullptr);
}

TEST(GetSearchContentTest, ExpiredIdsAreGone) {
  ToolFixture f;
  std::string id = f.client->store().Put(ws::kKindSearch, {{"q", "", "", {}, "x"}});
  // Moves the fixture's clock one minute past the hour for which responses are kept, so expiry is
  // tested without waiting.
  f.now += 61min;
  EXPECT_EQ(f.ReadError(R"({"responseId":")" + id + R"("})"),
            "response not found: " + id +
                " (stored responses expire after an hour \xe2\x80\x94 run web_search or "
                "fetch_content again)");
}

TEST(GetSearchContentTest, HtmlAndSeparatorsAreEscaped) {
  ToolFixture f;
  std::string id = f.client->store().Put(
      ws::kKindSearch, {{"q", "", "", {}, "<b>bold</b> & more\xe2\x80\xa8line\xe2\x80\xa9para"}});
  // The raw reply is examined here and not the result of Read, because parsing would turn the
  // escapes back into the characters.
  auto got = f.read->Execute(Bg(), R"({"responseId":")" + id + R"("})");
  ASSERT_THAT(got, IsOk());
  EXPECT_THAT(*got,
              HasSubstr(R"(\u003cb\u003ebold\u003c/b\u003e \u0026 more\u2028line\u2029para)"));
  EXPECT_THAT(*got, Not(HasSubstr("<b>")));
  EXPECT_THAT(*got, HasSubstr("{\n  \"responseId\": "));
}

TEST(WebSearchToolTest, GoldenResponse) {
  TestServer server;
  // The provider's text contains a line feed; both the snippet and the stored text are expected to
  // have a space there.
  server.On("/search",
            Reply::Json(
                R"({"results":[{"title":"Osmosis <basics>","url":"https://bio.example/o?a=1&b=2",)"
                R"("content":"Water moves\nacross membranes."}]})"));
  // The chain holds a single provider whose endpoint is the local server, so the search does not
  // leave the machine and the reply names only "tavily".
  ToolFixture f({ws::NewTavilyProvider("k", {ws::WithEndpoint(server.Url("/search"))})});
  auto tool = NewWebSearchToolWith(f.client);
  auto got = tool->Execute(Bg(), R"({"query":"osmosis","numResults":3})");
  ASSERT_THAT(got, IsOk());
  // The comparison is byte for byte, so it fixes the order of members, the indentation, the
  // escapes and the missing final line feed. The lines of the raw string must stay at the left
  // margin, since added spaces would become part of the expected text.
  EXPECT_EQ(*got, R"({
  "responseId": "s_a0a1a2a3a4a5",
  "providers": [
    "tavily"
  ],
  "queries": [
    {
      "query": "osmosis",
      "provider": "tavily",
      "error": "",
      "results": [
        {
          "title": "Osmosis \u003cbasics\u003e",
          "url": "https://bio.example/o?a=1\u0026b=2",
          "snippet": "Water moves across membranes."
        }
      ]
    }
  ],
  "hint": "Full results are stored as responseId \"s_a0a1a2a3a4a5\" (1 query). Read more with get_search_content({\"responseId\": \"s_a0a1a2a3a4a5\", \"queryIndex\": 0, \"limit\": 6000}) — it returns the complete provider text for a query in pages, and findText locates passages without paging. Snippets here are provider excerpts, NOT the page: to read a source in full, call fetch_content with its URL."
})");
  // The stored text is readable through the other tool.
  json::Value stored = f.Read(R"({"responseId":"s_a0a1a2a3a4a5"})");
  // The stored text is laid out as title, address, blank line and body. Parsing has undone the
  // escapes, so the plain "<" and "&" are expected here.
  EXPECT_EQ(Str(stored, "content"),
            "Osmosis <basics>\nhttps://bio.example/o?a=1&b=2\n\nWater moves across membranes.");

  // An empty list counts as no query at all and is refused by the client, whereas the next input
  // fails earlier, while it is decoded.
  auto bad = tool->Execute(Bg(), R"({"queries":[]})");
  ASSERT_THAT(bad, Not(IsOk()));
  EXPECT_EQ(bad.error().message(), "a query is required (pass query or a non-empty queries list)");
  auto undecodable = tool->Execute(Bg(), R"({"numResults":"five"})");
  ASSERT_THAT(undecodable, Not(IsOk()));
  EXPECT_THAT(undecodable.error().message(), ::testing::StartsWith("failed to parse input: "));
}

TEST(WebToolsTest, NamesAndSchemas) {
  ToolFixture f;
  auto search = NewWebSearchToolWith(f.client);
  auto read = NewGetSearchContentToolWith(f.client);
  EXPECT_EQ(search->Name(), "web_search");
  EXPECT_EQ(read->Name(), "get_search_content");
  auto s = json::Parse(search->InputSchema());
  auto r = json::Parse(read->InputSchema());
  ASSERT_TRUE(s.has_value() && r.has_value());
  EXPECT_EQ(s->Find("required"), nullptr);
  EXPECT_FALSE(s->Find("additionalProperties")->AsBool());
  // The counts match the names registered in WebSearchInput and, below, in GetSearchContentInput.
  // A new parameter needs an entry in DescribeFields, one in the schema text and a new count here.
  EXPECT_EQ(s->Find("properties")->AsObject().size(), 6u);
  EXPECT_EQ(*r->Find("required")->AsArray()[0].GetString(), "responseId");
  EXPECT_EQ(r->Find("properties")->AsObject().size(), 9u);
  EXPECT_THAT(read->Description(), HasSubstr("expire after an hour"));
  EXPECT_THAT(search->Description(), HasSubstr("TAVILY_API_KEY"));
}

}  // namespace
}  // namespace engine::tools::web
