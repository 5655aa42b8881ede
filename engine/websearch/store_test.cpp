/*
 * Checks the store through its public interface: id format, lookup, expiry, both eviction bounds,
 * size counting, page filtering and use from several threads. The expiry tests run on a clock they
 * move by hand, while the others use the system clock and finish far inside the one-hour age. Most
 * eviction tests depend on the exact order of puts and gets, because each successful read changes
 * which entry goes next.
 */
#include "engine/websearch/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "base/testing/result_matchers.h"
#include "engine/websearch/store_id_matcher.h"

namespace engine::websearch {
namespace {

using ::base::testing::IsOk;
using ::testing::Not;
using namespace std::chrono_literals;

// A store on a clock the test moves.
struct StoreFixture {
  std::chrono::system_clock::time_point now =
      std::chrono::system_clock::time_point(std::chrono::hours(500'000));
  Store::Options Options() {
    Store::Options o;
    // The closure reads the fixture's field on each call, so moving now takes effect in a store
    // already built. The fixture must therefore outlive the store.
    o.now = [this] { return now; };
    return o;
  }
};

// Content is set here, so Put keeps it as given and does not fall back to Flatten.
StoredQuery Text(std::string content) {
  StoredQuery q;
  q.query = "q";
  q.content = std::move(content);
  return q;
}

TEST(StoreTest, IdsCarryTheKindPrefixAndTwelveHexDigits) {
  Store store;
  EXPECT_THAT(store.Put(kKindSearch, {Text("a")}), testing::IsStoreId('s'));
  EXPECT_THAT(store.PutFetch({StoredURL{.url = "https://a.example", .content = "x"}}),
              testing::IsStoreId('f'));
  EXPECT_THAT(store.PutResearch("claim", "text", {}), testing::IsStoreId('r'));
  // A source that always fails forces the clock fallback, which makes the id predictable.
  auto failing = [](std::span<uint8_t>) -> base::Status { return base::Fail("no entropy"); };
  EXPECT_EQ(NewResponseID("fetch", failing, std::chrono::system_clock::time_point(1234ns)),
            "f_1234");
}

TEST(StoreTest, GetTrimsTheIdAndRefusesUnknownOnes) {
  Store store;
  std::string id = store.Put(kKindSearch, {Text("body")});
  auto got = store.Get("  " + id + "\n");
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ((*got)->queries[0].content, "body");
  // Empty, blank and well-formed but unknown ids must all end in the same error, so callers need
  // only one test.
  for (std::string_view bad : {"", "   ", "s_000000000000"}) {
    auto missing = store.Get(bad);
    ASSERT_THAT(missing, Not(IsOk())) << bad;
    EXPECT_EQ(missing.error().message(), "response not found");
    EXPECT_TRUE(IsResponseNotFound(missing.error()));
  }
}

TEST(StoreTest, ExpiresAfterExactlyAnHour) {
  StoreFixture f;
  Store store(f.Options());
  std::string id = store.Put(kKindSearch, {Text("x")});
  // The age now equals max_age exactly, which still counts as live; the extra nanosecond below
  // crosses the limit.
  f.now += 1h;
  EXPECT_THAT(store.Get(id), IsOk());
  f.now += 1ns;
  EXPECT_THAT(store.Get(id), Not(IsOk()));
  EXPECT_EQ(store.Len(), 0u);  // removed by the failed read
}

TEST(StoreTest, StoringPrunesExpiredEntriesButReadingDoesNotRenew) {
  StoreFixture f;
  Store store(f.Options());
  std::string old = store.Put(kKindSearch, {Text("x")});
  f.now += 40min;
  ASSERT_THAT(store.Get(old), IsOk());
  // 70 minutes since storing but only 30 since the read. The entry must be gone, which shows that
  // age runs from storing.
  f.now += 30min;
  store.Put(kKindSearch, {Text("y")});
  EXPECT_EQ(store.Len(), 1u);
  EXPECT_THAT(store.Get(old), Not(IsOk()));
}

TEST(StoreTest, SixtyFifthEntryEvictsTheLeastRecentlyUsed) {
  Store store;
  std::vector<std::string> ids;
  // Fills the store to its count bound without evicting anything. Reading ids[0] then moves it to
  // the back, leaving ids[1] at the front as the next to go.
  for (int i = 0; i < 64; ++i) ids.push_back(store.Put(kKindSearch, {Text("e")}));
  ASSERT_TRUE(store.Get(ids[0]).has_value());  // read: now the most recently used
  store.Put(kKindSearch, {Text("new")});
  EXPECT_EQ(store.Len(), 64u);
  EXPECT_THAT(store.Get(ids[0]), IsOk());
  EXPECT_THAT(store.Get(ids[1]), Not(IsOk()));
  EXPECT_THAT(store.Get(ids[2]), IsOk());
}

TEST(StoreTest, SizeBoundEvictsOldestAndKeepsAnOversizedNewcomer) {
  Store store;
  // Plain ASCII, so bytes equal code points. Two of these make 3,000,000 and fit; a third makes
  // 4,500,000 and costs the oldest its place.
  const std::string big(1'500'000, 'a');
  std::string a = store.Put(kKindSearch, {Text(big)});
  std::string b = store.Put(kKindSearch, {Text(big)});
  std::string c = store.Put(kKindSearch, {Text(big)});
  EXPECT_EQ(store.Len(), 2u);
  EXPECT_FALSE(store.Get(a).has_value());  // a failed read touches nothing
  // The order before this put is b, c, so b is the one evicted and the total returns to 3,000,000.
  std::string d = store.Put(kKindSearch, {Text(big)});
  EXPECT_THAT(store.Get(b), Not(IsOk()));
  EXPECT_THAT(store.Get(c), IsOk());
  EXPECT_THAT(store.Get(d), IsOk());

  // Larger than the whole bound: c and d are both evicted, and the newcomer stays alone although
  // the total is still too high.
  std::string huge = store.Put(kKindSearch, {Text(std::string(5'000'000, 'h'))});
  EXPECT_EQ(store.Len(), 1u);
  EXPECT_THAT(store.Get(huge), IsOk());
  // With a second entry present the oversized one can be evicted, since 5,000,005 is over the
  // bound and it stands at the front.
  std::string next = store.Put(kKindSearch, {Text("small")});
  EXPECT_THAT(store.Get(huge), Not(IsOk()));
  EXPECT_THAT(store.Get(next), IsOk());
}

TEST(StoreTest, SizeCountsCodePoints) {
  Store::Options o;
  // Both entries fit exactly, at 2 + 2 code points. Counted in bytes they would come to 8, and the
  // first would be evicted.
  o.max_runes = 4;
  Store store(o);
  std::string a = store.Put(kKindSearch, {Text("\xc3\xa9\xc3\xa9")});  // 2 code points, 4 bytes
  std::string b = store.Put(kKindSearch, {Text("\xc3\xa9\xc3\xa9")});
  EXPECT_THAT(store.Get(a), IsOk());
  EXPECT_THAT(store.Get(b), IsOk());
}

TEST(StoreTest, FetchKeepsEveryPageResearchOnlyPagesWithText) {
  Store store;
  std::vector<StoredURL> pages = {
      StoredURL{.url = "https://ok.example", .content = "  text \n"},
      StoredURL{.url = "https://down.example", .error = "HTTP 500"},
  };
  // PutFetch takes its pages by value, so the trimming happens on a copy and the research case
  // below starts from the same untrimmed input.
  auto fetched = store.Get(store.PutFetch(pages));
  ASSERT_THAT(fetched, IsOk());
  ASSERT_EQ((*fetched)->urls.size(), 2u);
  EXPECT_EQ((*fetched)->urls[0].content, "text");
  EXPECT_EQ((*fetched)->kind, "fetch");
  EXPECT_EQ((*fetched)->runes, 4);

  auto research = store.Get(store.PutResearch("the claim", "evidence", pages));
  ASSERT_THAT(research, IsOk());
  ASSERT_EQ((*research)->urls.size(), 1u);
  EXPECT_EQ((*research)->urls[0].url, "https://ok.example");
  EXPECT_EQ((*research)->queries[0].query, "the claim");
  // Eight for "evidence" and four for the trimmed "text"; the claim adds nothing.
  EXPECT_EQ((*research)->runes, 8 + 4);
}

TEST(FlattenTest, HostForMissingTitleAndNoBlankSnippet) {
  std::vector<Result> results = {
      {"", "https://a.example/x", " first snippet "},
      {"Second", "https://b.example/y", "   "},
  };
  // The first title is empty and gives way to the host; the second snippet is only blanks, so
  // neither it nor its blank line appears.
  EXPECT_EQ(Flatten(results),
            "a.example\nhttps://a.example/x\n\nfirst snippet\n\nSecond\nhttps://b.example/y");
  Store store;
  StoredQuery q;
  q.results = results;
  auto entry = store.Get(store.Put(kKindSearch, {q}));
  ASSERT_THAT(entry, IsOk());
  EXPECT_EQ((*entry)->queries[0].content, Flatten(results));
  EXPECT_EQ(Flatten({}), "");
}

TEST(StoreTest, ConcurrentPutsAndGets) {
  Store::Options o;
  o.max_entries = 16;
  Store store(o);
  std::atomic<int> found = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        std::string id = store.Put(kKindSearch, {Text("content")});
        auto got = store.Get(id);
        // With 16 places and eight threads storing, an entry may be evicted between its own put
        // and get. A miss is therefore legitimate, and the test asks only for some hits and a kept
        // bound.
        if (got.has_value() && (*got)->queries[0].content == "content") ++found;
        (void)store.Len();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(store.Len(), 16u);
  EXPECT_GT(found.load(), 0);
}

}  // namespace
}  // namespace engine::websearch
