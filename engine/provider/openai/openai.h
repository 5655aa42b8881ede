// The model client for services that speak the OpenAI chat-completions
// protocol: one request answered whole, or one request streamed as
// server-sent events and turned into StreamChunk values on a channel.
//
// A client holds no per-request state and may serve many threads at once.
// Each stream has one reader task, the only sender on its channel. Destroying
// the client cancels the streams it still reads and joins their tasks; a
// consumer then sees its channel close without a final chunk.
#ifndef ENGINE_PROVIDER_OPENAI_OPENAI_H_
#define ENGINE_PROVIDER_OPENAI_OPENAI_H_

#include <memory>
#include <string>

#include "base/http/client.h"
#include "engine/provider/openai/stream_reader.h"
#include "engine/provider/openai/wire.h"
#include "engine/provider/provider.h"
#include "engine/provider/transport/service_provider.h"

namespace engine::provider::openai {

inline constexpr char kDefaultModel[] = "gpt-4";
inline constexpr char kDefaultBaseURL[] = "https://api.openai.com/v1";

using OpenAIOptions = transport::ProviderOptions<StreamLimits>;

// GetModel, GetBaseURL and SetHTTPClient are ServiceProvider's.
class OpenAIProvider : public transport::ServiceProvider {
 public:
  explicit OpenAIProvider(const ProviderConfig& config, OpenAIOptions options = {});

  base::Result<MessageResponse> CreateMessage(const base::Context& ctx,
                                              const MessageRequest& request) override;
  base::Result<ChunkStream> CreateMessageStream(const base::Context& ctx,
                                                const MessageRequest& request) override;
  std::string GetProviderName() const override { return "openai"; }
  bool SupportsTools() const override;

 private:
  // Checks the key, builds the body and the request.
  base::Result<base::http::Request> PrepareRequest(const MessageRequest& request,
                                                   bool stream) const;

  const WireOptions wire_;
  const OpenAIOptions options_;
};

std::shared_ptr<OpenAIProvider> NewOpenAIProvider(const ProviderConfig& config,
                                                  OpenAIOptions options = {});
// The factory registered for the protocol kind "openai"; never fails.
base::Result<std::shared_ptr<Provider>> NewOpenAIProviderFromConfig(const ProviderConfig& config);

}  // namespace engine::provider::openai

#endif  // ENGINE_PROVIDER_OPENAI_OPENAI_H_
