/*
 * Checks BM25 ranking at two levels: chunks indexed and searched through BuildBM25Index, and bare
 * texts added to BM25Stats and ranked with Top. The hand-computed test compares scores with the
 * formula written out in Idf and Term. The last two tests take texts added one by one as the
 * reference, and demand the same indexes and scores from threaded indexing and from ranking a
 * subset.
 */
#include "retrieval/retriever/bm25.h"

#include <gtest/gtest.h>

#include <cmath>

namespace retrieval::retriever {
namespace {

storage::Chunk MakeChunk(std::string id, std::string text) {
  storage::Chunk c;
  c.id = std::move(id);
  c.document_id = "d";
  c.text = std::move(text);
  return c;
}

double Idf(double n, double df) { return std::log(1 + (n - df + 0.5) / (df + 0.5)); }
// BM25 with k1 = 1.5 and b = 0.75, so 2.5 is k1 + 1. For a text of mean length the length factor
// is 1, and tf 1 then gives exactly idf: 2.5 / (1 + 1.5). avg must not be 0.
double Term(double idf, double tf, double dl, double avg) {
  return idf * tf * 2.5 / (tf + 1.5 * (0.25 + 0.75 * dl / avg));
}

TEST(BM25Test, ScoresMatchHandComputedValues) {
  // Token counts 3, 2 and 4: the mean length is 3.
  BM25Index index =
      BuildBM25Index({MakeChunk("a", "cell cell wall"), MakeChunk("b", "cell membrane"),
                      MakeChunk("c", "the wall of rome")});
  EXPECT_DOUBLE_EQ(index.stats.avg_dl(), 3.0);

  // "cell" in a and b (df 2); "wall" in a and c (df 2); query "cell wall cell".
  const double idf = Idf(3, 2);
  // One term per query token, so the repeated "cell" counts twice: 1.43 + 1 + 1.43 = 3.86 times
  // idf. b reaches 2.35 times idf and c 0.87, which fixes the order a, b, c.
  const double a = Term(idf, 2, 3, 3) + Term(idf, 1, 3, 3) + Term(idf, 2, 3, 3);
  const double b = Term(idf, 1, 2, 3) + Term(idf, 1, 2, 3);
  const double c = Term(idf, 1, 4, 3);

  std::vector<storage::SearchResult> results = index.Search("Cell WALL cell", 10);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].chunk.id, "a");
  EXPECT_DOUBLE_EQ(results[0].score, a);
  EXPECT_EQ(results[1].chunk.id, "b");
  EXPECT_DOUBLE_EQ(results[1].score, b);
  EXPECT_EQ(results[2].chunk.id, "c");
  EXPECT_DOUBLE_EQ(results[2].score, c);

  EXPECT_EQ(index.Search("cell wall", 1).size(), 1u);
}

TEST(BM25Test, NothingToRank) {
  BM25Index empty = BuildBM25Index({});
  EXPECT_TRUE(empty.Search("cell", 5).empty());

  BM25Index index = BuildBM25Index({MakeChunk("a", "cell"), MakeChunk("b", "wall")});
  EXPECT_TRUE(index.Search("cell", 0).empty());
  EXPECT_TRUE(index.Search("?!, ...", 5).empty());  // no tokens
  EXPECT_TRUE(index.Search("nucleus", 5).empty());  // no chunk holds it

  BM25Index blank = BuildBM25Index({MakeChunk("a", "..."), MakeChunk("b", "!!")});
  EXPECT_TRUE(blank.Search("cell", 5).empty());  // mean length 0
}

TEST(BM25Test, IndexingOnThreadsGivesTheSameStatistics) {
  std::vector<std::string> texts;
  // The texts repeat with period 273 (7 * 13 * 3), so many score the same, and equal indexes below
  // also require the same order among ties.
  for (int i = 0; i < 3000; ++i) {
    texts.push_back("cell " + std::to_string(i % 7) + " energy " + std::to_string(i % 13) +
                    (i % 3 == 0 ? " membrane membrane" : ""));
  }
  std::vector<std::string_view> views(texts.begin(), texts.end());
  BM25Stats one, many;
  // Numbering continues after texts already added.
  one.Add("a first text");
  many.Add("a first text");
  for (std::string_view t : views) one.Add(t);
  many.AddAll(views, 4);
  EXPECT_EQ(many.size(), one.size());
  for (const char* q : {"membrane 3", "cell energy 12", "6 6 membrane"}) {
    std::vector<Scored> a = one.Top(q, 50), b = many.Top(q, 50);
    ASSERT_EQ(a.size(), b.size()) << q;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].index, b[i].index) << q;
      EXPECT_DOUBLE_EQ(a[i].score, b[i].score) << q;
    }
  }
}

TEST(BM25Test, SubsetRankingEqualsStatisticsOfTheSubsetAlone) {
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    texts.push_back("cell " + std::to_string(i % 7) + " energy " + std::to_string(i % 13) +
                    (i % 3 == 0 ? " membrane membrane" : "") + (i % 500 == 0 ? " rare" : ""));
  }
  // 1500 lies in all three subsets: it is a multiple of 3, within 700 to 2299, and the whole of
  // blank_only, whose mean length is therefore 0.
  texts[1500] = "...";  // a text without tokens
  std::vector<std::string_view> views(texts.begin(), texts.end());
  BM25Stats all;
  all.AddAll(views, 4);  // several runs: subsets cross their borders

  std::vector<uint32_t> every_third, middle, blank_only = {1500};
  for (uint32_t i = 0; i < texts.size(); i += 3) every_third.push_back(i);
  for (uint32_t i = 700; i < 2300; ++i) middle.push_back(i);
  for (const std::vector<uint32_t>* subset : {&every_third, &middle, &blank_only}) {
    BM25Stats alone;
    for (uint32_t i : *subset) alone.Add(texts[i]);
    for (const char* q : {"membrane 3", "cell energy 12", "rare", "6 6 membrane", "absent"}) {
      SCOPED_TRACE(testing::Message() << q << " over " << subset->size() << " texts");
      // Top over a subset returns positions within the subset, not text numbers: in middle, text
      // 1000 comes back as 300. That lets its indexes be compared with those of `alone`.
      std::vector<Scored> want = alone.Top(q, 40), got = all.Top(q, 40, *subset);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].index, want[i].index);
        EXPECT_DOUBLE_EQ(got[i].score, want[i].score);
      }
    }
  }
  // An empty subset ranks nothing; it does not mean "no restriction".
  EXPECT_TRUE(all.Top("cell", 5, std::vector<uint32_t>{}).empty());
  EXPECT_TRUE(all.Top("cell", 0, middle).empty());
}

}  // namespace
}  // namespace retrieval::retriever
