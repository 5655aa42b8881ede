#include "retrieval/retriever/postings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace retrieval::retriever {
namespace {

using PostingList = std::vector<std::pair<uint32_t, uint32_t>>;  // text, count

PostingList ReadAll(Postings::Reader reader) {
  PostingList out;
  uint32_t text = 0, count = 0;
  while (reader.Next(text, count)) out.emplace_back(text, count);
  return out;
}

// Every list read back must be the one the texts imply, whatever the gaps
// between texts and the counts (one byte or several when coded) and however
// many slices a list spans.
TEST(PostingsTest, ListsReadBackAsWritten) {
  // Token name -> (text -> count) for a token placed by a rule over texts.
  struct Rule {
    std::string token;
    uint32_t every;  // in every n-th text
    uint32_t count;  // this many times there
  };
  const std::vector<Rule> rules = {
      {"common", 1, 1},      // every text: a long list over many slices
      {"pair", 2, 2},        // counts that need their own byte
      {"burst", 97, 300},    // counts of two bytes
      {"sparse", 20011, 1},  // gaps of three bytes (beyond 2^14 after the shift)
      {"medium", 150, 1},    // gaps of two bytes
  };
  constexpr uint32_t kTexts = 45000;
  Postings postings(256);  // small blocks: many of them
  std::map<std::string, PostingList> expected;
  std::vector<std::string_view> tokens;
  for (uint32_t t = 0; t < kTexts; ++t) {
    tokens.clear();
    for (const Rule& rule : rules) {
      if (t % rule.every != 0) continue;
      for (uint32_t i = 0; i < rule.count; ++i) tokens.push_back(rule.token);
      expected[rule.token].emplace_back(t, rule.count);
    }
    postings.AddText(tokens);
  }
  EXPECT_EQ(postings.texts(), kTexts);
  for (const auto& [token, list] : expected) {
    SCOPED_TRACE(token);
    Postings::Reader reader = postings.Find(token);
    EXPECT_EQ(reader.size(), list.size());
    EXPECT_EQ(ReadAll(reader), list);
  }
  EXPECT_EQ(postings.Find("absent").size(), 0u);
  EXPECT_TRUE(ReadAll(postings.Find("absent")).empty());
}

TEST(PostingsTest, LargeCountsAndGapsSurviveCoding) {
  // Counts and gaps at the edges of one, two and three coded bytes.
  const std::vector<uint32_t> counts = {1, 2, 63, 64, 127, 128, 8191, 8192, 16383, 16384, 70000};
  Postings postings;
  PostingList expected;
  std::vector<std::string_view> tokens;
  uint32_t text = 0;
  for (uint32_t count : counts) {
    // Texts without the token before this one: a gap of `count` texts.
    for (uint32_t skip = 0; skip + 1 < count; ++skip) {
      postings.AddText({});
      ++text;
    }
    tokens.assign(count, "x");
    postings.AddText(tokens);
    expected.emplace_back(text++, count);
  }
  EXPECT_EQ(ReadAll(postings.Find("x")), expected);
}

}  // namespace
}  // namespace retrieval::retriever
