// Grouping texts into embedding requests by count and by estimated tokens.
#include "clients/agent/desktop/internal/knowledge/embed_batches.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clients/agent/desktop/internal/knowledge/byte_estimate.h"

namespace desktop::knowledge {
namespace {

using ::testing::ElementsAre;

// Cuts the whole list by making each end the next start; a batch holds at least one text, so the
// loop ends.
std::vector<size_t> Sizes(const std::vector<std::string>& texts, int64_t max_batch,
                          int64_t budget) {
  std::vector<size_t> sizes;
  for (size_t start = 0; start < texts.size();) {
    size_t end = NextBatchEnd(texts, start, max_batch, budget, EstimateTokens);
    sizes.push_back(end - start);
    start = end;
  }
  return sizes;
}

TEST(NextBatchEndTest, BoundByTokensThenByCount) {
  // 500 tokens each: 60 fit in 30,000.
  EXPECT_THAT(Sizes(std::vector<std::string>(250, std::string(2000, 'a')), 100, 30000),
              ElementsAre(60, 60, 60, 60, 10));
  // At 10 tokens each, 100 texts use only 1,000, so the count limit cuts first.
  EXPECT_THAT(Sizes(std::vector<std::string>(150, std::string(40, 'a')), 100, 30000),
              ElementsAre(100, 50));
}

TEST(NextBatchEndTest, AnOversizedTextGoesAlone) {
  std::vector<std::string> texts = {std::string(200000, 'a'), "small", "small",
                                    std::string(120000, 'b')};
  // The first text is estimated at 50,000 tokens and goes alone despite the budget. The last takes
  // exactly 30,000, leaving no room beside the small ones.
  EXPECT_THAT(Sizes(texts, 100, 30000), ElementsAre(1, 2, 1));
  // Exactly at the budget still fits.
  EXPECT_THAT(Sizes({std::string(4, 'a'), std::string(4, 'b'), std::string(4, 'c')}, 100, 2),
              ElementsAre(2, 1));
}

TEST(NextBatchEndTest, CountLimitOfOneSendsEachAlone) {
  // With a limit of 1 the first text already fills the batch, so the budget is never consulted.
  EXPECT_THAT(Sizes({"a", "b", "c"}, 1, 30000), ElementsAre(1, 1, 1));
}

}  // namespace
}  // namespace desktop::knowledge
