#include "engine/provider/openai/openai.h"

#include <fmt/core.h>

#include "base/http/url.h"
#include "engine/provider/log.h"

namespace engine::provider::openai {
namespace {

constexpr const char* kNoToolModelPrefixes[] = {"gpt-3.5-turbo-instruct", "text-davinci",
                                                "text-curie", "text-babbage", "text-ada"};

}  // namespace

OpenAIProvider::OpenAIProvider(const ProviderConfig& config, OpenAIOptions options)
    : api_key_(config.api_key),
      model_(config.model.empty() ? kDefaultModel : config.model),
      base_url_(config.base_url.empty() ? kDefaultBaseURL : config.base_url),
      headers_(config.headers),
      dynamic_headers_(config.dynamic_headers),
      content_transform_(config.content_transform),
      default_max_tokens_(config.max_tokens),
      no_stream_usage_(config.no_stream_usage),
      options_(options),
      client_({.timings = options.transport,
               .max_error_body_bytes = options.max_error_body_bytes,
               .max_response_bytes = options.max_response_bytes,
               // The non-streamed call reports plain errors, without a status.
               .fetch_errors = transport::ServiceClient::FetchErrors::kPlain},
              ErrorMessage) {}

OpenAIProvider::~OpenAIProvider() = default;

bool OpenAIProvider::SupportsTools() const {
  for (const char* prefix : kNoToolModelPrefixes) {
    if (model_.starts_with(prefix)) return false;
  }
  return true;
}

void OpenAIProvider::SetHTTPClient(std::shared_ptr<base::http::Client> client) {
  client_.SetHTTPClient(std::move(client));
}

base::Result<base::http::Request> OpenAIProvider::PrepareRequest(const MessageRequest& request,
                                                                 bool stream) const {
  if (api_key_.empty()) return base::Fail("API key is required");
  WireOptions wire{model_, default_max_tokens_, no_stream_usage_, content_transform_};
  ASSIGN_OR_RETURN(auto body, MarshalRequest(wire, request, stream), "failed to marshal request");
  return transport::PostRequest(BuildFullURL(base_url_),
                                BuildHeaders(api_key_, stream, headers_, dynamic_headers_),
                                std::move(body));
}

base::Result<MessageResponse> OpenAIProvider::CreateMessage(const base::Context& ctx,
                                                            const MessageRequest& request) {
  ASSIGN_OR_RETURN(base::http::Request http_request, PrepareRequest(request, false));
  LogInfof("CreateMessage: Sending request to {} (tools={}, tool_choice={})",
           base::http::RedactUrl(http_request.url), request.tools.size(), request.tool_choice);
  LogDebugf("CreateMessage request body: {}", http_request.body);
  ASSIGN_OR_RETURN(std::string body, client_.Fetch(ctx, http_request));
  ASSIGN_OR_RETURN(auto response, DecodeResponse(body), "failed to parse response");
  return response;
}

base::Result<ChunkStream> OpenAIProvider::CreateMessageStream(const base::Context& ctx,
                                                              const MessageRequest& request) {
  ASSIGN_OR_RETURN(base::http::Request http_request, PrepareRequest(request, true));
  LogInfof("CreateMessageStream: Sending request to {} (tools={}, tool_choice={})",
           base::http::RedactUrl(http_request.url), request.tools.size(), request.tool_choice);
  LogDebugf("CreateMessageStream: first message length={}, body size={}",
            request.messages.empty() ? 0 : request.messages.front().content.size(),
            http_request.body.size());
  return client_.OpenStream(
      ctx, http_request,
      [limits = options_.stream](std::unique_ptr<base::http::ResponseStream> reply,
                                 const ChunkStream& channel) {
        ReadStream(std::move(reply), channel, limits);
      });
}

std::shared_ptr<OpenAIProvider> NewOpenAIProvider(const ProviderConfig& config,
                                                  OpenAIOptions options) {
  return std::make_shared<OpenAIProvider>(config, options);
}

base::Result<std::shared_ptr<Provider>> NewOpenAIProviderFromConfig(const ProviderConfig& config) {
  return std::shared_ptr<Provider>(NewOpenAIProvider(config));
}

}  // namespace engine::provider::openai
