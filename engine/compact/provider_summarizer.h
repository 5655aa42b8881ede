// A Summarizer that asks a model: one non-streaming request whose only
// message is the user text. The provider may serve other requests meanwhile.
#ifndef ENGINE_COMPACT_PROVIDER_SUMMARIZER_H_
#define ENGINE_COMPACT_PROVIDER_SUMMARIZER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "engine/compact/strategy.h"
#include "engine/provider/provider.h"

namespace engine::compact {

inline constexpr int64_t kDefaultSummarizerMaxTokens = 1024;

class ProviderSummarizer : public Summarizer {
 public:
  // `max_tokens` of 0 or below means 1024.
  explicit ProviderSummarizer(std::shared_ptr<provider::Provider> provider, int64_t max_tokens = 0)
      : provider_(std::move(provider)), max_tokens_(max_tokens) {}

  // The response content unchanged, or the provider's error unchanged; fails
  // with "providersummarizer: no provider configured" without a provider.
  base::Result<std::string> Summarize(const base::Context& ctx, const std::string& text) override;

 private:
  std::shared_ptr<provider::Provider> provider_;
  int64_t max_tokens_;
};

std::shared_ptr<ProviderSummarizer> NewProviderSummarizer(
    std::shared_ptr<provider::Provider> provider);

}  // namespace engine::compact

#endif  // ENGINE_COMPACT_PROVIDER_SUMMARIZER_H_
