/*
 * Builds the embeddings client's settings: both public functions start from the same limits and
 * fill in only key, address and model, so a limit changed in Common reaches both.
 */
#include "clients/agent/desktop/internal/knowledge/embedder_configs.h"

namespace desktop::knowledge {
namespace {

// Fields not set here, such as retry_delays, keep the defaults of OpenAIEmbedderConfig.
OpenAIEmbedderConfig Common() {
  OpenAIEmbedderConfig c;
  c.dim = 1536;
  c.max_batch = 100;
  c.input_token_budget = 30000;
  c.timeout = std::chrono::seconds(120);
  return c;
}

}  // namespace

OpenAIEmbedderConfig BuiltinEmbedderConfig(std::string gateway_api_key,
                                           std::string gateway_base_url) {
  OpenAIEmbedderConfig c = Common();
  c.api_key = std::move(gateway_api_key);
  c.base_url = std::move(gateway_base_url);
  c.model = kBuiltinEmbeddingModel;
  return c;
}

OpenAIEmbedderConfig ConfiguredEmbedderConfig(std::string base_url, std::string api_key,
                                              std::string model) {
  OpenAIEmbedderConfig c = Common();
  c.api_key = std::move(api_key);
  // The test for empty comes before the move, so base_url is moved from only when it is used.
  c.base_url = base_url.empty() ? std::string(kDefaultEmbeddingBaseUrl) : std::move(base_url);
  c.model = model.empty() ? std::string(kDefaultEmbeddingModel) : std::move(model);
  return c;
}

}  // namespace desktop::knowledge
