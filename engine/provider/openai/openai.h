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

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "base/http/client.h"
#include "engine/provider/openai/stream_reader.h"
#include "engine/provider/openai/wire.h"
#include "engine/provider/provider.h"
#include "engine/provider/transport/client_options.h"
#include "engine/provider/transport/reply_body.h"
#include "engine/provider/transport/service_client.h"

namespace engine::provider::openai {

inline constexpr char kDefaultModel[] = "gpt-4";
inline constexpr char kDefaultBaseURL[] = "https://api.openai.com/v1";

// Transport timing and byte caps; the defaults are the real values, tests
// shorten them.
struct OpenAIOptions {
  transport::Timings transport;
  StreamLimits stream;
  // Error replies are read up to this size; the rest is dropped.
  size_t max_error_body_bytes = transport::kMaxErrorBodyBytes;
  // A whole (non-streamed) reply larger than this fails.
  size_t max_response_bytes = size_t{64} << 20;
};

class OpenAIProvider : public Provider {
 public:
  explicit OpenAIProvider(const ProviderConfig& config, OpenAIOptions options = {});
  ~OpenAIProvider() override;

  base::Result<MessageResponse> CreateMessage(const base::Context& ctx,
                                              const MessageRequest& request) override;
  base::Result<ChunkStream> CreateMessageStream(const base::Context& ctx,
                                                const MessageRequest& request) override;
  std::string GetModel() const override { return model_; }
  std::string GetProviderName() const override { return "openai"; }
  bool SupportsTools() const override;

  // Replaces the HTTP client for later requests.
  void SetHTTPClient(std::shared_ptr<base::http::Client> client);
  const std::string& GetBaseURL() const { return base_url_; }

 private:
  // Checks the key, builds the body and the request.
  base::Result<base::http::Request> PrepareRequest(const MessageRequest& request,
                                                   bool stream) const;

  const std::string api_key_;
  const std::string model_;
  const std::string base_url_;
  const std::map<std::string, std::string> headers_;
  const DynamicHeaders dynamic_headers_;
  const ContentTransform content_transform_;
  const int64_t default_max_tokens_;
  const bool no_stream_usage_;
  const OpenAIOptions options_;
  transport::ServiceClient client_;
};

std::shared_ptr<OpenAIProvider> NewOpenAIProvider(const ProviderConfig& config,
                                                  OpenAIOptions options = {});
// The factory registered for the protocol kind "openai"; never fails.
base::Result<std::shared_ptr<Provider>> NewOpenAIProviderFromConfig(const ProviderConfig& config);

}  // namespace engine::provider::openai

#endif  // ENGINE_PROVIDER_OPENAI_OPENAI_H_
