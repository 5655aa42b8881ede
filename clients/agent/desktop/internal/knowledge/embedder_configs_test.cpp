// The built-in and the user-configured embeddings settings.
#include "clients/agent/desktop/internal/knowledge/embedder_configs.h"

#include <gtest/gtest.h>

namespace desktop::knowledge {
namespace {

// Shared by both tests, so that the two configurations cannot drift apart in their limits
// unnoticed. The retry delays are not set by either function: this check pins the client's own
// defaults, 1 and then 2 seconds.
void ExpectCommonLimits(const OpenAIEmbedderConfig& c) {
  EXPECT_EQ(c.dim, 1536);
  EXPECT_EQ(c.max_batch, 100);
  EXPECT_EQ(c.input_token_budget, 30000);
  EXPECT_EQ(c.timeout, std::chrono::seconds(120));
  EXPECT_EQ(c.retry_delays, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1),
                                                                    std::chrono::seconds(2)}));
}

TEST(EmbedderConfigsTest, BuiltinUsesTheGatewayAndItsModel) {
  OpenAIEmbedderConfig c = BuiltinEmbedderConfig("gw-key", "https://gw.example.com/api/v1");
  EXPECT_EQ(c.api_key, "gw-key");
  EXPECT_EQ(c.base_url, "https://gw.example.com/api/v1");
  EXPECT_EQ(c.model, "Qwen3-VL-Embedding-8B");
  ExpectCommonLimits(c);
}

TEST(EmbedderConfigsTest, ConfiguredFallsBackToThePublicApi) {
  OpenAIEmbedderConfig c = ConfiguredEmbedderConfig("", "", "");
  EXPECT_EQ(c.base_url, "https://api.openai.com/v1");
  // The base address carries the version path, and only the endpoint's name is added to it.
  EXPECT_EQ(EmbeddingsUrl(c.base_url), "https://api.openai.com/v1/embeddings");
  EXPECT_EQ(c.model, "text-embedding-3-small");
  EXPECT_EQ(c.api_key, "");
  ExpectCommonLimits(c);

  // Values that are given must come through unchanged, without a fallback replacing them or a
  // version path being added to the address.
  c = ConfiguredEmbedderConfig("http://localhost:8080", "k", "bge-m3");
  EXPECT_EQ(c.base_url, "http://localhost:8080");
  EXPECT_EQ(c.api_key, "k");
  EXPECT_EQ(c.model, "bge-m3");
}

}  // namespace
}  // namespace desktop::knowledge
