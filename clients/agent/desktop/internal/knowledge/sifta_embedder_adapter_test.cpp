// The retriever's view of the knowledge base's embedder.
#include "clients/agent/desktop/internal/knowledge/sifta_embedder_adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace desktop::knowledge {
namespace {

// Gives fixed answers that no default would match, so a value the adapter made up or altered shows
// in the test.
class RecordingEmbedder : public Embedder {
 public:
  int64_t Dimension() const override { return 1536; }
  base::Result<std::vector<Vector>> Embed(const base::Context& ctx,
                                          const std::vector<std::string>& texts) override {
    // Kept before the failure check, so the texts of a failing call are recorded too.
    seen = texts;
    if (texts.size() == 1 && texts[0] == "fail") return base::Fail("embed batch 0-1: boom");
    return std::vector<Vector>{{0.5f, 1.5f}};
  }
  int64_t MaxBatchSize() const override { return 100; }
  int64_t MaxInputTokens() const override { return 30000; }
  std::string ModelName() const override { return "text-embedding-3-small"; }

  std::vector<std::string> seen;
};

TEST(SiftaEmbedderAdapterTest, ForwardsEveryCallUnchanged) {
  // The test keeps its own share of the embedder and reads `seen` through it after the adapter has
  // been called.
  auto inner = std::make_shared<RecordingEmbedder>();
  SiftaEmbedderAdapter adapter(inner);
  // Calls go through the base reference, so they take the virtual overrides as the retriever's
  // would.
  retrieval::embedder::Embedder& retriever_side = adapter;
  EXPECT_EQ(retriever_side.Dimension(), 1536);
  EXPECT_EQ(retriever_side.MaxBatchSize(), 100);
  EXPECT_EQ(retriever_side.ModelName(), "text-embedding-3-small");

  auto vectors = retriever_side.Embed(base::Context::Background(), {"细胞膜"});
  ASSERT_TRUE(vectors.has_value());
  EXPECT_THAT(*vectors, ::testing::ElementsAre(::testing::ElementsAre(0.5f, 1.5f)));
  EXPECT_THAT(inner->seen, ::testing::ElementsAre("细胞膜"));

  // A failure must arrive with its message as it was, with no prefix added by the adapter.
  auto failed = retriever_side.Embed(base::Context::Background(), {"fail"});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "embed batch 0-1: boom");
}

}  // namespace
}  // namespace desktop::knowledge
