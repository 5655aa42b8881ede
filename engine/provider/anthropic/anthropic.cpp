#include "engine/provider/anthropic/anthropic.h"

#include <cstdlib>

#include "base/http/url.h"
#include "engine/provider/log.h"

namespace engine::provider::anthropic {
namespace {

std::string KeyOrEnvironment(const std::string& key) {
  if (!key.empty()) return key;
  const char* env = std::getenv(kAPIKeyVariable);
  return env == nullptr ? std::string() : std::string(env);
}

}  // namespace

AnthropicProvider::AnthropicProvider(const ProviderConfig& config, AnthropicOptions options)
    : api_key_(KeyOrEnvironment(config.api_key)),
      model_(config.model.empty() ? kDefaultModel : config.model),
      base_url_(config.base_url.empty() ? kDefaultBaseURL : config.base_url),
      version_(kAPIVersion),
      headers_(config.headers),
      dynamic_headers_(config.dynamic_headers),
      options_(options),
      client_({.timings = options.transport,
               .max_error_body_bytes = options.max_error_body_bytes,
               .max_response_bytes = options.max_response_bytes},
              StatusMessage) {}

AnthropicProvider::~AnthropicProvider() = default;

void AnthropicProvider::SetHTTPClient(std::shared_ptr<base::http::Client> client) {
  client_.SetHTTPClient(std::move(client));
}

base::Result<base::http::Request> AnthropicProvider::PrepareRequest(const MessageRequest& request,
                                                                    bool stream) const {
  if (api_key_.empty()) return base::Fail("API key is required");
  ASSIGN_OR_RETURN(auto body, MarshalRequest(model_, request, stream), "failed to marshal request");
  return transport::PostRequest(BuildAnthropicURL(base_url_),
                                BuildHeaders(api_key_, version_, headers_, dynamic_headers_),
                                std::move(body));
}

base::Result<MessageResponse> AnthropicProvider::CreateMessage(const base::Context& ctx,
                                                               const MessageRequest& request) {
  ASSIGN_OR_RETURN(base::http::Request http_request, PrepareRequest(request, false));
  LogInfof("CreateMessage: Sending request to {} (tools={})",
           base::http::RedactUrl(http_request.url), request.tools.size());
  LogDebugf("CreateMessage request body: {}", http_request.body);
  ASSIGN_OR_RETURN(std::string body, client_.Fetch(ctx, http_request));
  ASSIGN_OR_RETURN(auto response, DecodeResponse(body), "failed to parse response");
  return response;
}

base::Result<ChunkStream> AnthropicProvider::CreateMessageStream(const base::Context& ctx,
                                                                 const MessageRequest& request) {
  ASSIGN_OR_RETURN(base::http::Request http_request, PrepareRequest(request, true));
  LogInfof("CreateMessageStream: Sending request to {} (tools={}, tool_choice={})",
           base::http::RedactUrl(http_request.url), request.tools.size(), request.tool_choice);
  LogDebugf("CreateMessageStream request body: {}", http_request.body);
  return client_.OpenStream(
      ctx, http_request,
      [limits = options_.stream](std::unique_ptr<base::http::ResponseStream> reply,
                                 const ChunkStream& channel) {
        ReadStream(std::move(reply), channel, limits);
      });
}

std::shared_ptr<AnthropicProvider> NewAnthropicProvider(const std::string& api_key,
                                                        const std::string& model,
                                                        const std::string& base_url,
                                                        AnthropicOptions options) {
  ProviderConfig config;
  config.api_key = api_key;
  config.model = model;
  config.base_url = base_url;
  return std::make_shared<AnthropicProvider>(config, options);
}

base::Result<std::shared_ptr<Provider>> NewAnthropicProviderFromConfig(
    const ProviderConfig& config) {
  return std::shared_ptr<Provider>(std::make_shared<AnthropicProvider>(config));
}

}  // namespace engine::provider::anthropic
