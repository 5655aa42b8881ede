#include "engine/provider/openai/openai.h"

#include <fmt/core.h>

#include "base/http/url.h"
#include "engine/provider/errors.h"
#include "engine/provider/log.h"

namespace engine::provider::openai {
namespace {

constexpr const char* kNoToolModelPrefixes[] = {"gpt-3.5-turbo-instruct", "text-davinci",
                                                "text-curie", "text-babbage", "text-ada"};

base::Error Wrapped(std::string_view context, base::Error cause) {
  return base::Error::Wrap(context, std::move(cause));
}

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
      http_client_(
          std::make_shared<base::http::Client>(transport::ModelClientOptions(options.transport))),
      tasks_(std::make_unique<transport::StreamTasks>()) {}

OpenAIProvider::~OpenAIProvider() = default;

bool OpenAIProvider::SupportsTools() const {
  for (const char* prefix : kNoToolModelPrefixes) {
    if (model_.starts_with(prefix)) return false;
  }
  return true;
}

void OpenAIProvider::SetHTTPClient(std::shared_ptr<base::http::Client> client) {
  std::lock_guard lock(client_mu_);
  http_client_ = std::move(client);
}

std::shared_ptr<base::http::Client> OpenAIProvider::http_client() const {
  std::lock_guard lock(client_mu_);
  return http_client_;
}

base::Result<base::http::Request> OpenAIProvider::PrepareRequest(const MessageRequest& request,
                                                                 bool stream) const {
  if (api_key_.empty()) return base::Fail("API key is required");
  WireOptions wire{model_, default_max_tokens_, no_stream_usage_, content_transform_};
  ASSIGN_OR_RETURN(auto body, MarshalRequest(wire, request, stream), "failed to marshal request");
  std::string url = BuildFullURL(base_url_);
  RETURN_IF_ERROR(base::http::ParseUrl(url), "failed to create request");
  base::http::Request http_request;
  http_request.method = "POST";
  http_request.url = std::move(url);
  http_request.headers = BuildHeaders(api_key_, stream, headers_, dynamic_headers_);
  http_request.body = std::move(body);
  return http_request;
}

base::Result<MessageResponse> OpenAIProvider::CreateMessage(const base::Context& ctx,
                                                            const MessageRequest& request) {
  ASSIGN_OR_RETURN(base::http::Request http_request, PrepareRequest(request, false));
  LogInfof("CreateMessage: Sending request to {} (tools={}, tool_choice={})",
           base::http::RedactUrl(http_request.url), request.tools.size(), request.tool_choice);
  LogDebugf("CreateMessage request body: {}", http_request.body);

  ASSIGN_OR_RETURN(std::unique_ptr<base::http::ResponseStream> reply,
                   http_client()->Open(ctx, http_request), "failed to send request");
  const int status = reply->status();

  if (status != 200) {
    auto body = transport::ReadErrorBody(*reply, options_.max_error_body_bytes);
    reply->Close();
    if (!body) return base::Fail(Wrapped("failed to read response", std::move(body).error()));
    return base::Fail(ErrorMessage(status, *body));
  }
  auto body = reply->ReadAll(options_.max_response_bytes);
  reply->Close();
  if (!body) return base::Fail(Wrapped("failed to read response", std::move(body).error()));
  ASSIGN_OR_RETURN(auto response, DecodeResponse(*body), "failed to parse response");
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

  // The reader's context: the caller's, and cancelled too when this client goes.
  auto [stream_ctx, cancel] = ctx.WithCancel();
  auto opened = http_client()->Open(stream_ctx, http_request);
  if (!opened) return base::Fail(transport::SendFailure(std::move(opened).error()));
  std::unique_ptr<base::http::ResponseStream> reply = std::move(*opened);
  const int status = reply->status();
  if (status != 200) {
    // A body that cannot be read still leaves the status to report.
    std::string body = transport::ReadErrorBody(*reply, options_.max_error_body_bytes).value_or("");
    auto retry_after = ParseRetryAfter(reply->headers().GetOr("Retry-After"));
    reply->Close();
    return base::Fail(NewHTTPError(
        {.status = status, .message = ErrorMessage(status, body), .retry_after = retry_after}));
  }

  auto channel = std::make_shared<ChunkChannel>(kStreamBufferChunks);
  StreamLimits limits = options_.stream;
  tasks_->Start([reply = std::move(reply), channel,
                 limits]() mutable { ReadStream(std::move(reply), channel, limits); },
                cancel, channel);
  return channel;
}

std::shared_ptr<OpenAIProvider> NewOpenAIProvider(const ProviderConfig& config,
                                                  OpenAIOptions options) {
  return std::make_shared<OpenAIProvider>(config, options);
}

base::Result<std::shared_ptr<Provider>> NewOpenAIProviderFromConfig(const ProviderConfig& config) {
  return std::shared_ptr<Provider>(NewOpenAIProvider(config));
}

}  // namespace engine::provider::openai
