/*
 * Sends model requests over a replaceable HTTP client and returns either the whole body or a
 * channel fed by a reader thread. Both paths open the request, turn a status other than 200 into
 * an error with the service's text, and otherwise read the reply. A stream also gets its own
 * cancellable context, which is cancelled here on failure and handed to tasks_ together with the
 * channel on success.
 */
#include "engine/provider/transport/service_client.h"

#include <utility>

#include "base/http/url.h"
#include "engine/provider/errors.h"
#include "engine/provider/transport/reply_body.h"

namespace engine::provider::transport {

base::Result<base::http::Request> PostRequest(std::string url, base::http::Headers headers,
                                              std::string body) {
  // Parsed only to reject a bad address early; the request keeps the text as given.
  RETURN_IF_ERROR(base::http::ParseUrl(url), "failed to create request");
  base::http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = std::move(body);
  return request;
}

ServiceClient::ServiceClient(const Options& options, StatusMessage status_message)
    : options_(options),
      status_message_(status_message),
      http_client_(SharedModelHTTPClient(options.timings)) {}

void ServiceClient::SetHTTPClient(std::shared_ptr<base::http::Client> client) {
  std::lock_guard lock(client_mu_);
  http_client_ = std::move(client);
}

std::shared_ptr<base::http::Client> ServiceClient::http_client() const {
  // Returns a copy of the pointer, so the client in use stays alive through an Open call even if
  // SetHTTPClient swaps it meanwhile, and the lock is not held during the exchange.
  std::lock_guard lock(client_mu_);
  return http_client_;
}

base::Error ServiceClient::StatusError(const base::http::ResponseStream& reply,
                                       std::string_view body) const {
  return NewHTTPError({.status = reply.status(),
                       .message = status_message_(reply.status(), body),
                       .retry_after = ParseRetryAfter(reply.headers().GetOr("Retry-After"))});
}

base::Result<std::string> ServiceClient::Fetch(const base::Context& ctx,
                                               const base::http::Request& request) {
  const bool typed = options_.fetch_errors == FetchErrors::kHTTPError;
  auto opened = http_client()->Open(ctx, request);
  if (!opened) {
    if (typed) return base::Fail(SendFailure(std::move(opened).error()));
    return base::Fail(base::Error::Wrap("failed to send request", std::move(opened).error()));
  }
  std::unique_ptr<base::http::ResponseStream> reply = std::move(*opened);
  if (reply->status() != 200) {
    // Here an unreadable error body replaces the status as the reported failure, unlike in
    // OpenStream, which reports the status with an empty body.
    ASSIGN_OR_RETURN(std::string body, ReadErrorBody(*reply, options_.max_error_body_bytes),
                     "failed to read response");
    if (typed) return base::Fail(StatusError(*reply, body));
    // The plain form carries just the service's text, without the separate status and retry delay
    // of an HTTPError.
    return base::Fail(status_message_(reply->status(), body));
  }
  // The result is kept so that the reply is closed whether or not the read succeeded, for instance
  // when the body exceeds max_response_bytes.
  auto body = reply->ReadAll(options_.max_response_bytes);
  reply->Close();
  if (!body)
    return base::Fail(base::Error::Wrap("failed to read response", std::move(body).error()));
  return std::move(*body);
}

base::Result<ChunkStream> ServiceClient::OpenStream(const base::Context& ctx,
                                                    const base::http::Request& request,
                                                    Reader read) {
  // A derived context lets this one stream be cancelled without ending the caller's context.
  auto [stream_ctx, cancel] = ctx.WithCancel();
  auto opened = http_client()->Open(stream_ctx, request);
  if (!opened) {
    cancel();
    return base::Fail(SendFailure(std::move(opened).error()));
  }
  std::unique_ptr<base::http::ResponseStream> reply = std::move(*opened);
  if (reply->status() != 200) {
    // A body that cannot be read still leaves the status to report.
    std::string body = ReadErrorBody(*reply, options_.max_error_body_bytes).value_or(std::string());
    base::Error error = StatusError(*reply, body);
    reply->Close();
    cancel();
    return base::Fail(std::move(error));
  }
  auto channel = std::make_shared<ChunkChannel>(kStreamBufferChunks);
  // The reply has a single owner and moves into the task, which is why Reader is a move-only
  // function and the lambda is mutable. The channel is shared between the task, tasks_ and the
  // caller.
  tasks_.Start([read = std::move(read), reply = std::move(reply),
                channel]() mutable { read(std::move(reply), channel); },
               cancel, channel);
  return channel;
}

}  // namespace engine::provider::transport
