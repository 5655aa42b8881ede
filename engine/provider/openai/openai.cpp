/*
 * Sends chat requests to an OpenAI-style service, either for one whole reply or for a stream of
 * chunks. Both paths build the request through the same helper, which differs only by the stream
 * flag, then hand it to the shared transport client. A whole reply is fetched and decoded in the
 * caller's call; a streamed one is passed to a reader that feeds the returned channel. Failures
 * before sending, such as a missing key, come back as the call's own error and never reach a
 * channel.
 */
#include "engine/provider/openai/openai.h"

#include <fmt/core.h>

#include "base/http/url.h"
#include "engine/provider/log.h"

namespace engine::provider::openai {
namespace {

constexpr const char* kNoToolModelPrefixes[] = {"gpt-3.5-turbo-instruct", "text-davinci",
                                                "text-curie", "text-babbage", "text-ada"};

}  // namespace

// The base class is initialised first, so wire_ can take the model from endpoint(), where the
// default has already been filled in, rather than from config, where it may be empty.
OpenAIProvider::OpenAIProvider(const ProviderConfig& config, OpenAIOptions options)
    : ServiceProvider(transport::EndpointFromConfig(config, kDefaultModel, kDefaultBaseURL),
                      // The non-streamed call reports plain errors, without a status.
                      options.Service(transport::ServiceClient::FetchErrors::kPlain), ErrorMessage),
      wire_{.model = endpoint().model,
            .default_max_tokens = config.max_tokens,
            .no_stream_usage = config.no_stream_usage,
            .content_transform = config.content_transform},
      options_(options) {}

bool OpenAIProvider::SupportsTools() const {
  for (const char* prefix : kNoToolModelPrefixes) {
    // Matches by prefix, so dated or suffixed variants are covered: "gpt-3.5-turbo-instruct-x" has
    // no tools, while plain "gpt-3.5-turbo" is shorter than the prefix and keeps them. A model not
    // listed is assumed to support tools.
    if (endpoint().model.starts_with(prefix)) return false;
  }
  return true;
}

base::Result<base::http::Request> OpenAIProvider::PrepareRequest(const MessageRequest& request,
                                                                 bool stream) const {
  const transport::Endpoint& to = endpoint();
  // Checked before the body is built, so a client without a key can be constructed and fails only
  // when a request is made.
  if (to.api_key.empty()) return base::Fail("API key is required");
  ASSIGN_OR_RETURN(auto body, MarshalRequest(wire_, request, stream), "failed to marshal request");
  return transport::PostRequest(BuildFullURL(to.base_url),
                                BuildHeaders(to.api_key, stream, to.headers, to.dynamic_headers),
                                std::move(body));
}

base::Result<MessageResponse> OpenAIProvider::CreateMessage(const base::Context& ctx,
                                                            const MessageRequest& request) {
  ASSIGN_OR_RETURN(base::http::Request http_request, PrepareRequest(request, false));
  LogInfof("CreateMessage: Sending request to {} (tools={}, tool_choice={})",
           base::http::RedactUrl(http_request.url), request.tools.size(), request.tool_choice);
  LogDebugf("CreateMessage request body: {}", http_request.body);
  ASSIGN_OR_RETURN(std::string body, client().Fetch(ctx, http_request));
  ASSIGN_OR_RETURN(auto response, DecodeResponse(body), "failed to parse response");
  return response;
}

base::Result<ChunkStream> OpenAIProvider::CreateMessageStream(const base::Context& ctx,
                                                              const MessageRequest& request) {
  ASSIGN_OR_RETURN(base::http::Request http_request, PrepareRequest(request, true));
  LogInfof("CreateMessageStream: Sending request to {} (tools={}, tool_choice={})",
           base::http::RedactUrl(http_request.url), request.tools.size(), request.tool_choice);
  // The empty check is needed because front() on an empty vector is undefined. Only sizes are
  // logged here, not the body.
  LogDebugf("CreateMessageStream: first message length={}, body size={}",
            request.messages.empty() ? 0 : request.messages.front().content.size(),
            http_request.body.size());
  // The callback holds its own copy of the limits and does not capture this, so reading a reply
  // touches no member of the client.
  return client().OpenStream(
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
  // Converts the concrete pointer to the base type that the registry's factories return, with
  // default options.
  return std::shared_ptr<Provider>(NewOpenAIProvider(config));
}

}  // namespace engine::provider::openai
