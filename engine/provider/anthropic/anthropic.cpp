#include "engine/provider/anthropic/anthropic.h"

#include <cstdlib>

#include "base/http/url.h"
#include "engine/provider/errors.h"
#include "engine/provider/log.h"
#include "engine/provider/transport/stream_tasks.h"

namespace engine::provider::anthropic {
namespace {

base::Error Wrapped(std::string_view context, base::Error cause) {
  return base::Error::Wrap(context, std::move(cause));
}

std::string KeyOrEnvironment(const std::string& key) {
  if (!key.empty()) return key;
  const char* env = std::getenv(kAPIKeyVariable);
  return env == nullptr ? std::string() : std::string(env);
}

// The failed reply as an HTTPError: its status, the status-check message and
// the delay the service asked for.
base::Error StatusError(const base::http::ResponseStream& reply, std::string_view body) {
  return NewHTTPError({.status = reply.status(),
                       .message = StatusMessage(reply.status(), body),
                       .retry_after = ParseRetryAfter(reply.headers().GetOr("Retry-After"))});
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
      http_client_(
          std::make_shared<base::http::Client>(transport::ModelClientOptions(options.transport))),
      tasks_(std::make_unique<transport::StreamTasks>()) {}

AnthropicProvider::~AnthropicProvider() = default;

void AnthropicProvider::SetHTTPClient(std::shared_ptr<base::http::Client> client) {
  std::lock_guard lock(client_mu_);
  http_client_ = std::move(client);
}

std::shared_ptr<base::http::Client> AnthropicProvider::http_client() const {
  std::lock_guard lock(client_mu_);
  return http_client_;
}

base::Result<base::http::Request> AnthropicProvider::PrepareRequest(const MessageRequest& request,
                                                                    bool stream) const {
  if (api_key_.empty()) return base::Fail("API key is required");
  ASSIGN_OR_RETURN(auto body, MarshalRequest(model_, request, stream), "failed to marshal request");
  std::string url = BuildAnthropicURL(base_url_);
  RETURN_IF_ERROR(base::http::ParseUrl(url), "failed to create request");
  base::http::Request http_request;
  http_request.method = "POST";
  http_request.url = std::move(url);
  http_request.headers = BuildHeaders(api_key_, version_, headers_, dynamic_headers_);
  http_request.body = std::move(body);
  return http_request;
}

base::Result<MessageResponse> AnthropicProvider::CreateMessage(const base::Context& ctx,
                                                               const MessageRequest& request) {
  ASSIGN_OR_RETURN(base::http::Request http_request, PrepareRequest(request, false));
  LogInfof("CreateMessage: Sending request to {} (tools={})",
           base::http::RedactUrl(http_request.url), request.tools.size());
  LogDebugf("CreateMessage request body: {}", http_request.body);

  auto opened = http_client()->Open(ctx, http_request);
  if (!opened) return base::Fail(transport::SendFailure(std::move(opened).error()));
  std::unique_ptr<base::http::ResponseStream> reply = std::move(*opened);

  if (reply->status() != 200) {
    ASSIGN_OR_RETURN(auto body, transport::ReadErrorBody(*reply, options_.max_error_body_bytes),
                     "failed to read response");
    return base::Fail(StatusError(*reply, body));
  }
  auto body = reply->ReadAll(options_.max_response_bytes);
  reply->Close();
  if (!body) return base::Fail(Wrapped("failed to read response", std::move(body).error()));
  ASSIGN_OR_RETURN(auto response, DecodeResponse(*body), "failed to parse response");
  return response;
}

base::Result<ChunkStream> AnthropicProvider::CreateMessageStream(const base::Context& ctx,
                                                                 const MessageRequest& request) {
  ASSIGN_OR_RETURN(base::http::Request http_request, PrepareRequest(request, true));
  LogInfof("CreateMessageStream: Sending request to {} (tools={}, tool_choice={})",
           base::http::RedactUrl(http_request.url), request.tools.size(), request.tool_choice);
  LogDebugf("CreateMessageStream request body: {}", http_request.body);

  // The reader's context: the caller's, and cancelled too when this client goes.
  auto [stream_ctx, cancel] = ctx.WithCancel();
  auto opened = http_client()->Open(stream_ctx, http_request);
  if (!opened) {
    cancel();
    return base::Fail(transport::SendFailure(std::move(opened).error()));
  }
  std::unique_ptr<base::http::ResponseStream> reply = std::move(*opened);
  if (reply->status() != 200) {
    std::string body =
        transport::ReadErrorBody(*reply, options_.max_error_body_bytes).value_or(std::string());
    base::Error error = StatusError(*reply, body);
    reply->Close();
    cancel();
    return base::Fail(std::move(error));
  }

  auto channel = std::make_shared<ChunkChannel>(kStreamBufferChunks);
  StreamLimits limits = options_.stream;
  tasks_->Start([reply = std::move(reply), channel,
                 limits]() mutable { ReadStream(std::move(reply), channel, limits); },
                cancel, channel);
  return channel;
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
