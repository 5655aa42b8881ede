/*
 * Tests the source check end to end through a real Client, with a scripted provider in place of
 * web search and a local TestServer for pages. Each test shapes the provider's results so that one
 * stage shows in the artifact: validation, deduplication, the source cap, fetching, or storing.
 * The provider's record of queries shows what was really searched, and the client's store shows
 * what was kept. Host classification is tested directly.
 */
#include "engine/websearch/source_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "base/json/reader.h"
#include "base/testing/result_matchers.h"
#include "base/testing/test_server.h"
#include "engine/websearch/client.h"

namespace engine::websearch {
namespace {

using ::base::testing::IsOk;
using ::base::testing::Reply;
using ::base::testing::TestServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

base::Context SourceCheckBg() { return base::Context::Background(); }

// A provider answering from a function of the query, recording each query.
class ScriptedProvider : public Provider {
 public:
  explicit ScriptedProvider(std::function<std::vector<Result>(const Query&)> answer)
      : answer_(std::move(answer)) {}
  bool Available() const override { return true; }
  std::string Name() const override { return "fixture"; }
  // The lock is held while the answer function runs too, so the test's lambda is never entered by
  // two searches at once. The members are mutable because Search is const.
  base::Result<std::vector<Result>> Search(const base::Context&, const Query& q) const override {
    std::lock_guard lock(mu_);
    seen_.push_back(q);
    return answer_(q);
  }
  // Returns a copy made under the lock, so a test can inspect it without holding the mutex.
  std::vector<Query> Seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::function<std::vector<Result>(const Query&)> answer_;
  mutable std::mutex mu_;
  mutable std::vector<Query> seen_;  // guarded by mu_
};

// Makes the given provider the only one configured, and permits loopback addresses so that pages
// from the local TestServer can be fetched.
std::shared_ptr<Client> ClientWith(std::shared_ptr<Provider> provider) {
  return NewClient({[provider](ClientSettings& s) {
    s.providers = {provider};
    s.guard.allow_loopback = true;
  }});
}

TEST(ClassifySourceTest, Table) {
  struct Case {
    std::string url, want;
  };
  for (const Case& c : std::vector<Case>{
           {"https://www.aqa.org.uk/subjects/biology", "exam-board"},
           {"https://qualifications.pearson.com/x", "exam-board"},
           {"https://www.nasa.gov/earth", "official"},
           {"https://nasa.gov/earth", "official"},
           {"https://data.gov.uk/", "official"},
           {"https://www.ox.ac.uk/research", "academic"},
           {"https://pubmed.ncbi.nlm.nih.gov/123", "academic"},
           {"https://mit.edu/", "academic"},
           {"https://en.wikipedia.org/wiki/Earth", "reference"},
           {"https://www.bbc.co.uk/bitesize", "news"},
           {"https://stackoverflow.com/q/1", "community"},
           {"https://nasa.gov:8443/earth", "unknown"},
           {"https://notaqa.org.uk/", "unknown"},
           {"https://example.com/", "unknown"},
       }) {
    EXPECT_EQ(ClassifySource(c.url), c.want) << c.url;
  }
  // A dotted entry accepts the bare suffix itself, but not a longer label that merely ends in the
  // same letters.
  EXPECT_TRUE(HostMatches("gov", ".gov"));
  EXPECT_FALSE(HostMatches("xgov", ".gov"));
  // An entry without a leading dot needs a dot before it in the host, so a longer name ending in
  // the same text fails.
  EXPECT_FALSE(HostMatches("xaqa.org.uk", "aqa.org.uk"));
}

TEST(SourceCheckTest, RequestErrors) {
  auto provider =
      std::make_shared<ScriptedProvider>([](const Query&) { return std::vector<Result>{}; });
  auto client = ClientWith(provider);
  auto blank = client->SourceCheck(SourceCheckBg(), {.claim = "  "});
  ASSERT_THAT(blank, Not(IsOk()));
  EXPECT_EQ(blank.error().message(),
            "a claim is required (the statement to gather evidence about)");
  // There are nine entries but only eight distinct ones, which shows that the limit is applied
  // before duplicates are removed.
  auto nine = client->SourceCheck(
      SourceCheckBg(), {.claim = "c", .queries = {"a", "a", "b", "c", "d", "e", "f", "g", "h"}});
  ASSERT_THAT(nine, Not(IsOk()));
  EXPECT_EQ(nine.error().message(), "too many queries: 9 (max 8)");
  auto recency =
      client->SourceCheck(SourceCheckBg(), {.claim = "c", .recency_filter = "fortnight"});
  ASSERT_THAT(recency, Not(IsOk()));
  EXPECT_EQ(recency.error().message(),
            "recencyFilter must be day, week, month or year (got \"fortnight\")");
  // All three requests failed before any search was made.
  EXPECT_THAT(provider->Seen(), IsEmpty());
}

TEST(SourceCheckTest, QueriesRecencyAndCounts) {
  auto provider = std::make_shared<ScriptedProvider>([](const Query&) {
    std::vector<Result> out;
    // Returns six results whatever count is asked for, so the test can tell the requested number
    // from the number listed.
    for (int i = 0; i < 6; ++i) {
      out.push_back({"t", "https://s" + std::to_string(i) + ".example/", ""});
    }
    return out;
  });
  auto client = ClientWith(provider);
  // No queries are given, so the claim is searched as it stands. The padded, capitalised recency
  // must arrive trimmed and in lower case.
  auto plain = client->SourceCheck(
      SourceCheckBg(), {.claim = "The claim", .fetch_content = false, .recency_filter = " Week "});
  ASSERT_THAT(plain, IsOk());
  ASSERT_EQ(provider->Seen().size(), 1u);
  EXPECT_EQ(provider->Seen()[0].text, "The claim");
  EXPECT_EQ(provider->Seen()[0].recency, "week");
  EXPECT_EQ(provider->Seen()[0].num_results, 5);
  EXPECT_EQ(plain->sources.size(), 6u);  // numResults 0 lists all a query returns
  // Snippets are empty and fetching is off, so no text exists to make passages from, and nothing
  // is stored or hinted at.
  EXPECT_EQ(plain->status, "missing-evidence");
  EXPECT_EQ(plain->response_id, "");
  EXPECT_EQ(plain->hint, "");

  auto three =
      client->SourceCheck(SourceCheckBg(), {.claim = "c",
                                            .queries = {"Alpha", "alpha ", "ALPHA", "beta"},
                                            .num_results = 3,
                                            .fetch_content = false,
                                            .recency_filter = "any"});
  ASSERT_THAT(three, IsOk());
  // One query from the first call plus "alpha" and "beta" from this one.
  ASSERT_EQ(provider->Seen().size(), 3u);  // case-folded duplicates run once
  // Both queries of this call carry the same count and recency, so it does not matter which of
  // them index 1 holds.
  EXPECT_EQ(provider->Seen()[1].num_results, 3);
  EXPECT_EQ(provider->Seen()[1].recency, "");
  EXPECT_EQ(three->sources.size(), 3u);  // both queries gave the same three first addresses
}

TEST(SourceCheckTest, TwentySourcesAndOmitted) {
  auto provider = std::make_shared<ScriptedProvider>([](const Query& q) {
    std::vector<Result> out;
    // The query's last digit sets the start: q0 gives 0 to 9, q1 gives 5 to 14, q2 gives 10 to 19
    // and q3 gives 15 to 24. Each query thus repeats five addresses of the one before.
    int base = (q.text.back() - '0') * 5;
    for (int i = 0; i < 10; ++i) {
      out.push_back({"t", "https://s" + std::to_string(base + i) + ".example/", "snippet"});
    }
    return out;
  });
  auto client = ClientWith(provider);
  auto got = client->SourceCheck(
      SourceCheckBg(), {.claim = "c", .queries = {"q0", "q1", "q2", "q3"}, .fetch_content = false});
  ASSERT_THAT(got, IsOk());
  // 25 distinct addresses (0..24), each overlap listed once at its first place.
  ASSERT_EQ(got->sources.size(), 20u);
  EXPECT_EQ(got->sources[19].rank, 20);
  EXPECT_EQ(got->sources[5].url, "https://s5.example/");
  // 25 distinct addresses less the 20 listed. The repeated ones are not counted as omitted.
  EXPECT_EQ(got->omitted_sources, 5);
  // Three standing checks plus the notice about omitted sources, which takes index 2.
  ASSERT_EQ(got->checks.size(), 4u);
  EXPECT_EQ(got->checks[2],
            "5 further source(s) were found but not listed (cap 20) — widen the query if the "
            "claim needs more coverage.");
  // Snippets only: one provider-summary passage per source, all stored.
  EXPECT_EQ(got->total_passages, 20);
  // Accepts either outcome of bounding, but a shortened list must be flagged as truncated.
  EXPECT_TRUE(got->truncated || got->passages.size() == 20u);
}

// Follows one claim through every stage, with a page that matches, one that answers 404, one whose
// matching word comes late, and a source past the fetch limit.
TEST(SourceCheckTest, FetchedPagesPassagesAndStoredEvidence) {
  TestServer server;
  server.On("/earth", Reply::Text("Intro text without the terms at all.\nThe Earth orbits the "
                                  "Sun once every 365.25 days.\nUnrelated closing line here."));
  server.On("/gone", Reply::Text("missing", 404));
  // The matching word starts at offset 901, behind one unbroken run of 900 characters, so a
  // passage has to be found deep in the page.
  const std::string long_page = std::string(900, 'x') + " earth";
  server.On("/long", Reply::Text(long_page));
  auto provider = std::make_shared<ScriptedProvider>([&](const Query&) {
    std::vector<Result> out = {{"Earth", server.Url("/earth"), "Earth orbit facts"},
                               {"Gone", server.Url("/gone"), "A snippet about the Sun"},
                               {"Long", server.Url("/long"), ""},
                               {"Fourth", "https://never.fetched.example/", ""}};
    for (int i = 0; i < 9; ++i) {
      // Nine snippets of about 390 characters each, enough together to make the reply's passages
      // exceed their bound.
      out.push_back({"s", "https://s" + std::to_string(i) + ".example/",
                     std::string(380, 'a') + " earth orbit"});
    }
    return out;
  });
  auto client = ClientWith(provider);
  auto got =
      client->SourceCheck(SourceCheckBg(), {.claim = "The Earth orbits the Sun in 365.25 days"});
  ASSERT_THAT(got, IsOk());
  // Only the first three sources are fetched, though thirteen are listed. The fourth address must
  // never be requested.
  EXPECT_EQ(server.request_count(), 3u);
  EXPECT_TRUE(got->sources[0].fetched);
  EXPECT_FALSE(got->sources[1].fetched);
  EXPECT_EQ(got->sources[1].error, "HTTP 404 Not Found");
  EXPECT_TRUE(got->sources[2].fetched);
  EXPECT_FALSE(got->sources[3].fetched);
  EXPECT_EQ(got->status, "unclear");
  EXPECT_THAT(got->providers, ElementsAre("fixture"));
  ASSERT_FALSE(got->passages.empty());
  // The first number in the id is the source's rank. For the first source the page passage
  // precedes its snippet, whose id ends in 0.
  EXPECT_EQ(got->passages[0].passage_id, "p-1-1");
  EXPECT_EQ(got->passages[0].text, "The Earth orbits the Sun once every 365.25 days.");
  EXPECT_EQ(got->passages[1].passage_id, "p-1-0");
  EXPECT_EQ(got->passages[2].passage_id, "p-2-0");  // the failed fetch keeps its snippet
  EXPECT_EQ(got->passages[3].passage_id, "p-3-1");
  // The four are the ids checked above; the nine are the long snippets. The fourth source adds
  // none, having neither page nor snippet.
  EXPECT_EQ(got->total_passages, 4 + 9);
  EXPECT_TRUE(got->truncated);
  EXPECT_LT(got->passages.size(), 13u);
  EXPECT_THAT(got->response_id, ::testing::StartsWith("r_"));
  // The hint gives the full count of 13, although the reply itself holds fewer passages.
  EXPECT_THAT(got->hint, HasSubstr("The complete evidence set (13 passage(s), 13 source(s))"));

  // The store holds every passage and the two pages with text.
  auto entry = client->store().Get(got->response_id);
  ASSERT_THAT(entry, IsOk());
  ASSERT_EQ((*entry)->queries.size(), 1u);
  EXPECT_EQ((*entry)->queries[0].query, got->claim);
  auto stored = base::json::Parse((*entry)->queries[0].content);
  ASSERT_THAT(stored, IsOk());
  EXPECT_EQ(stored->Find("passages")->AsArray().size(), 13u);
  // Fields that belong to the reply must be absent from the stored text, even though this reply
  // was truncated and has an id.
  EXPECT_EQ(stored->Find("truncated"), nullptr);
  EXPECT_EQ(stored->Find("responseId"), nullptr);
  // The 404 page is not stored, so the long page moves up to index 1.
  ASSERT_EQ((*entry)->urls.size(), 2u);
  EXPECT_EQ((*entry)->urls[1].url, server.Url("/long"));
}

// A successful fetch alone is not evidence: the page shares no word with the claim and the snippet
// is empty, so there are no passages.
TEST(SourceCheckTest, NoPassagesNoId) {
  TestServer server;
  server.On("/page", Reply::Text("Nothing in common with anything asked about here at all."));
  auto provider = std::make_shared<ScriptedProvider>([&](const Query&) {
    return std::vector<Result>{{"P", server.Url("/page"), ""}};
  });
  auto client = ClientWith(provider);
  auto got = client->SourceCheck(SourceCheckBg(), {.claim = "Photosynthesis needs light"});
  ASSERT_THAT(got, IsOk());
  EXPECT_TRUE(got->sources[0].fetched);
  EXPECT_EQ(got->status, "missing-evidence");
  EXPECT_EQ(got->response_id, "");
  EXPECT_EQ(got->hint, "");
  // With no passages the store must stay empty, even though a page with text was fetched.
  EXPECT_EQ(client->store().Len(), 0u);
}

}  // namespace
}  // namespace engine::websearch
