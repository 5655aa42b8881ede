/*
 * Turns one piece of text into one provider call, setting only the message and the token limit of
 * the request, and hands back the reply's content.
 */
#include "engine/compact/provider_summarizer.h"

namespace engine::compact {

base::Result<std::string> ProviderSummarizer::Summarize(const base::Context& ctx,
                                                        const std::string& text) {
  if (!provider_) return base::Fail("providersummarizer: no provider configured");
  provider::MessageRequest request;
  request.messages.push_back(types::Message{.role = types::kRoleUser, .content = text});
  // A limit of zero or below is resolved here, not in the constructor, so max_tokens_ may hold
  // such a value.
  request.max_tokens = max_tokens_ > 0 ? max_tokens_ : kDefaultSummarizerMaxTokens;
  ASSIGN_OR_RETURN(provider::MessageResponse response, provider_->CreateMessage(ctx, request));
  return response.content;
}

std::shared_ptr<ProviderSummarizer> NewProviderSummarizer(
    std::shared_ptr<provider::Provider> provider) {
  return std::make_shared<ProviderSummarizer>(std::move(provider));
}

}  // namespace engine::compact
