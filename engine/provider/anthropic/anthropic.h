// The model client for services that speak the Anthropic messages protocol:
// one request answered whole, or one request streamed as server-sent events
// and turned into StreamChunk values on a channel. Text only: message content
// goes out as text blocks and the configuration's content transform is not
// used.
//
// A client holds no per-request state and may serve many threads at once.
// Each stream has one reader task, the only sender on its channel. Destroying
// the client cancels the streams it still reads and joins their tasks; a
// consumer then sees its channel close without a final chunk.
#ifndef ENGINE_PROVIDER_ANTHROPIC_ANTHROPIC_H_
#define ENGINE_PROVIDER_ANTHROPIC_ANTHROPIC_H_

#include <memory>
#include <string>

#include "base/http/client.h"
#include "engine/provider/anthropic/stream_reader.h"
#include "engine/provider/anthropic/wire.h"
#include "engine/provider/provider.h"
#include "engine/provider/transport/service_provider.h"

namespace engine::provider::anthropic {

inline constexpr char kDefaultModel[] = "claude-sonnet-4-5";
inline constexpr char kDefaultBaseURL[] = "https://api.anthropic.com";
// Where a key comes from when none is configured (read once, at construction).
inline constexpr char kAPIKeyVariable[] = "ANTHROPIC_API_KEY";

using AnthropicOptions = transport::ProviderOptions<StreamLimits>;

// GetModel, GetBaseURL and SetHTTPClient are ServiceProvider's.
class AnthropicProvider : public transport::ServiceProvider {
 public:
  // Uses the configuration's key (else the environment's), model, base
  // address, static and dynamic headers; nothing else of it.
  explicit AnthropicProvider(const ProviderConfig& config, AnthropicOptions options = {});

  base::Result<MessageResponse> CreateMessage(const base::Context& ctx,
                                              const MessageRequest& request) override;
  base::Result<ChunkStream> CreateMessageStream(const base::Context& ctx,
                                                const MessageRequest& request) override;
  std::string GetProviderName() const override { return "anthropic"; }
  bool SupportsTools() const override { return true; }

  const std::string& GetAPIVersion() const { return version_; }

 private:
  // Checks the key, builds the body and the request.
  base::Result<base::http::Request> PrepareRequest(const MessageRequest& request,
                                                   bool stream) const;

  const std::string version_;
  const AnthropicOptions options_;
};

// An empty key is taken from ANTHROPIC_API_KEY; an empty model becomes
// kDefaultModel and an empty base address kDefaultBaseURL.
std::shared_ptr<AnthropicProvider> NewAnthropicProvider(const std::string& api_key,
                                                        const std::string& model,
                                                        const std::string& base_url,
                                                        AnthropicOptions options = {});
// The factory registered for the protocol kind "anthropic"; never fails.
base::Result<std::shared_ptr<Provider>> NewAnthropicProviderFromConfig(
    const ProviderConfig& config);

}  // namespace engine::provider::anthropic

#endif  // ENGINE_PROVIDER_ANTHROPIC_ANTHROPIC_H_
