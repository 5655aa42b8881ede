#include "engine/provider/anthropic/anthropic.h"

#include <cstdlib>

#include "base/http/url.h"
#include "base/process/environment.h"
#include "engine/provider/log.h"

namespace engine::provider::anthropic {
namespace {

// The configuration's endpoint, with the environment's key when it has none.
transport::Endpoint EndpointOf(const ProviderConfig& config) {
  transport::Endpoint endpoint =
      transport::EndpointFromConfig(config, kDefaultModel, kDefaultBaseURL);
  if (endpoint.api_key.empty()) {
    // The process's environment as Windows keeps it too (UTF-8, and set
    // through SetEnvironmentVariableW), which the C runtime's copy is not.
    if (auto env = base::process::GetEnv(kAPIKeyVariable)) endpoint.api_key = *env;
  }
  return endpoint;
}

}  // namespace

AnthropicProvider::AnthropicProvider(const ProviderConfig& config, AnthropicOptions options)
    : ServiceProvider(EndpointOf(config), options.Service(), StatusMessage),
      version_(kAPIVersion),
      options_(options) {}

base::Result<base::http::Request> AnthropicProvider::PrepareRequest(const MessageRequest& request,
                                                                    bool stream) const {
  const transport::Endpoint& to = endpoint();
  if (to.api_key.empty()) return base::Fail("API key is required");
  ASSIGN_OR_RETURN(auto body, MarshalRequest(to.model, request, stream),
                   "failed to marshal request");
  return transport::PostRequest(BuildAnthropicURL(to.base_url),
                                BuildHeaders(to.api_key, version_, to.headers, to.dynamic_headers),
                                std::move(body));
}

base::Result<MessageResponse> AnthropicProvider::CreateMessage(const base::Context& ctx,
                                                               const MessageRequest& request) {
  ASSIGN_OR_RETURN(base::http::Request http_request, PrepareRequest(request, false));
  LogInfof("CreateMessage: Sending request to {} (tools={})",
           base::http::RedactUrl(http_request.url), request.tools.size());
  LogDebugf("CreateMessage request body: {}", http_request.body);
  ASSIGN_OR_RETURN(std::string body, client().Fetch(ctx, http_request));
  ASSIGN_OR_RETURN(auto response, DecodeResponse(body), "failed to parse response");
  return response;
}

base::Result<ChunkStream> AnthropicProvider::CreateMessageStream(const base::Context& ctx,
                                                                 const MessageRequest& request) {
  ASSIGN_OR_RETURN(base::http::Request http_request, PrepareRequest(request, true));
  LogInfof("CreateMessageStream: Sending request to {} (tools={}, tool_choice={})",
           base::http::RedactUrl(http_request.url), request.tools.size(), request.tool_choice);
  LogDebugf("CreateMessageStream request body: {}", http_request.body);
  return client().OpenStream(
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
