// The embeddings client: passages to vectors through an OpenAI-compatible
// embeddings endpoint ("<base>/v1/embeddings").
//
// Texts are sent in consecutive batches (by count and by the bytes/4 token
// estimate); a batch that fails for a transient reason (network, time-out,
// 429 and 5xx replies) is tried up to three times with a doubling pause, any
// other failure is returned with the endpoint's own words. The instance holds
// no state between calls and serves any number of threads at once. The API
// key travels only in the Authorization header and never appears in a log
// line or an error.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_OPENAI_EMBEDDER_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_OPENAI_EMBEDDER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/client.h"
#include "clients/agent/desktop/internal/knowledge/embedder.h"

namespace desktop::knowledge {

struct OpenAIEmbedderConfig {
  std::string api_key;   // sent as a bearer token; may be empty
  std::string base_url;  // "/v1" is added unless it ends with "/v1" or holds "/v1/"
  std::string model;
  int64_t dim = 0;                 // nominal dimension, never sent
  int64_t max_batch = 0;           // texts per request; must be at least 1
  int64_t input_token_budget = 0;  // per request; 0 or less means 30000
  // The whole exchange of one request, the reply body included.
  std::chrono::milliseconds timeout{120'000};
  // Pauses after the first and the second failed attempt of a batch.
  std::vector<std::chrono::milliseconds> retry_delays{std::chrono::seconds(1),
                                                      std::chrono::seconds(2)};
  // Receives the line written when an attempt fails and will be retried;
  // empty: the knowledge log.
  std::function<void(std::string_view line)> log;
};

class OpenAIEmbedder final : public Embedder {
 public:
  explicit OpenAIEmbedder(OpenAIEmbedderConfig config);

  int64_t Dimension() const override { return config_.dim; }
  // Fails with "embed batch %d-%d: %w" (first text, one past the last,
  // counted in `texts`) around the batch's last failure; the batches before
  // it are discarded with it. Empty `texts`: nothing is sent.
  base::Result<std::vector<Vector>> Embed(const base::Context& ctx,
                                          const std::vector<std::string>& texts) override;
  int64_t MaxBatchSize() const override { return config_.max_batch; }
  int64_t MaxInputTokens() const override;
  std::string ModelName() const override { return config_.model; }

  const OpenAIEmbedderConfig& config() const { return config_; }

 private:
  // One batch with its retries.
  base::Result<std::vector<Vector>> EmbedWithRetry(const base::Context& ctx,
                                                   std::span<const std::string> batch) const;
  // One request.
  base::Result<std::vector<Vector>> EmbedBatch(const base::Context& ctx,
                                               std::span<const std::string> batch) const;
  void Log(std::string_view line) const;

  const OpenAIEmbedderConfig config_;
  std::shared_ptr<base::http::Client> http_;
};

// The request address for a base address: "/v1" appended unless the base
// ends with "/v1" or contains "/v1/", then "/embeddings". Slashes are kept as
// given ("http://h/" gives "http://h//v1/embeddings").
std::string EmbeddingsUrl(std::string_view base_url);

// The vectors of a 200 reply to a request of `texts` texts, each at the
// position its item's index names (an empty vector where no item names one).
// The reply's own error, an index out of range or a field of the wrong type
// fails.
base::Result<std::vector<Vector>> DecodeEmbeddingsReply(std::string_view body, size_t texts);

// A transient failure worth another attempt: a network-level failure of the
// HTTP client, or an error text containing "429", "500", "502", "503", "504",
// "timeout", "Temporary" or "connection refused".
bool IsRetryableEmbedError(const base::Error& error);

}  // namespace desktop::knowledge

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_OPENAI_EMBEDDER_H_
