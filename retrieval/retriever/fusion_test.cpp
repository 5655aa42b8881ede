/*
 * Pins down the exact numbers and tie rules of result merging: fused scores by rank, hash values,
 * merge keys, and which record survives among duplicates. R builds the inputs with a fixed
 * document id, so results without a chunk id differ in key only by their text.
 */
#include "retrieval/retriever/fusion.h"

#include <gtest/gtest.h>

namespace retrieval::retriever {
namespace {

storage::SearchResult R(std::string id, double score, std::string text = "t") {
  storage::SearchResult r;
  r.chunk.id = std::move(id);
  r.chunk.document_id = "doc";
  r.chunk.text = std::move(text);
  r.score = score;
  return r;
}

// a leads both lists: 1/61 + 1/61. b and c are each second in one list and tie at 1/62. The input
// scores 0.9 and 7.0 play no part.
TEST(FusionTest, FirstInBothScoresTwoOver61) {
  std::vector<storage::SearchResult> vec = {R("a", 0.9, "from vector"), R("b", 0.8)};
  std::vector<storage::SearchResult> key = {R("a", 7.0, "from keyword"), R("c", 3.0)};
  std::vector<storage::SearchResult> fused = ReciprocalRankFusion(vec, key);
  ASSERT_EQ(fused.size(), 3u);
  EXPECT_EQ(fused[0].chunk.id, "a");
  EXPECT_DOUBLE_EQ(fused[0].score, 2.0 / 61);
  EXPECT_EQ(fused[0].chunk.text, "from vector");
  EXPECT_DOUBLE_EQ(fused[1].score, 1.0 / 62);
  EXPECT_DOUBLE_EQ(fused[2].score, 1.0 / 62);

  std::vector<storage::SearchResult> only = ReciprocalRankFusion({}, key);
  ASSERT_EQ(only.size(), 2u);
  EXPECT_DOUBLE_EQ(only[0].score, 1.0 / 61);
  EXPECT_EQ(only[0].chunk.text, "from keyword");
}

TEST(FusionTest, HashIsFnv1a64) {
  // With no bytes to mix in, the hash is its starting value.
  EXPECT_EQ(HashString64(""), 14695981039346656037ULL);
  EXPECT_EQ(HashString64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(HashString64("foobar"), 0x85944171f73967e8ULL);
}

TEST(FusionTest, DedupeKeepsTheHighestScore) {
  // Four keys remain: a keeps 0.7 out of 0.2, 0.7 and 0.1; b has 0.5; "same" keeps 0.6 over 0.3;
  // "Same" has 0.4.
  std::vector<storage::SearchResult> in = {
      R("a", 0.2),        R("b", 0.5),        R("a", 0.7),       R("a", 0.1),
      R("", 0.3, "same"), R("", 0.4, "Same"), R("", 0.6, "same")};
  std::vector<storage::SearchResult> out = DedupeAndSortResults(in, 0);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].chunk.id, "a");
  EXPECT_DOUBLE_EQ(out[0].score, 0.7);
  EXPECT_EQ(out[1].chunk.text, "same");
  EXPECT_DOUBLE_EQ(out[1].score, 0.6);
  EXPECT_DOUBLE_EQ(out[2].score, 0.5);
  EXPECT_DOUBLE_EQ(out[3].score, 0.4);  // a different text is another key
  // The function takes its list by value, so `in` is still whole after the first call.
  EXPECT_EQ(DedupeAndSortResults(in, 2).size(), 2u);
  EXPECT_EQ(ResultKey(R("", 0, "foobar")), "doc|85944171f73967e8");
}

// Only a strictly higher score replaces a kept record.
TEST(FusionTest, EqualScoresKeepTheFirstSeen) {
  storage::SearchResult first = R("a", 0.5, "first");
  storage::SearchResult second = R("a", 0.5, "second");
  std::vector<storage::SearchResult> out = DedupeAndSortResults({first, second}, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].chunk.text, "first");
}

}  // namespace
}  // namespace retrieval::retriever
