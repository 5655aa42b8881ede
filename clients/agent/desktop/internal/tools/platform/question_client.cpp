/*
 * Sends a request to the platform with the current credentials and turns the reply into an
 * envelope, raw data or an error. Every call goes through Do, which reads the credentials, builds
 * the request and decodes the reply. Post and Get then pass the outcome to Judge, which turns
 * refusals into errors, while PostEnvelope returns the envelope unjudged.
 */
#include "clients/agent/desktop/internal/tools/platform/question_client.h"

#include <fmt/core.h>

#include "base/json/writer.h"
#include "base/text/trim.h"
#include "pkg/apipath/rest_url.h"

namespace desktop::tools {
namespace {

// Request bodies: what a standard encoder writes for a map.
constexpr base::json::WriteOptions kPayload{.sort_keys = true, .escape_html = true};

platformapi::RestOptions RestOptions(const QuestionClientOptions& options) {
  return platformapi::RestOptions{.timeout = options.timeout,
                                  .max_reply_bytes = options.max_reply_bytes};
}

}  // namespace

QuestionClient::QuestionClient(CredentialsFunc creds, QuestionClientOptions options)
    : creds_(std::move(creds)), rest_(RestOptions(options)) {}

base::Result<QuestionClient::Reply> QuestionClient::Do(const base::Context& ctx,
                                                       std::string_view method,
                                                       std::string_view path,
                                                       const base::json::Value* payload) const {
  // Calling an empty std::function would throw, so a missing one is treated as empty credentials
  // and ends in the error below.
  PlatformCredentials creds = creds_ ? creds_() : PlatformCredentials{};
  if (creds.base_url.empty() || creds.token.empty()) return base::Fail(kNoCredentialsMessage);

  base::http::Request request;
  request.method = std::string(method);
  request.url = apipath::BackendRestURL(creds.base_url, path);
  if (payload != nullptr) {
    request.body = base::json::Write(*payload, kPayload);
    request.headers.Set("Content-Type", "application/json");
  }
  // Must come before the exchange: a token that cannot be a header value fails here, and nothing
  // is sent.
  RETURN_IF_ERROR(platformapi::SetBearer(request, creds.token), "request failed");
  ASSIGN_OR_RETURN(platformapi::RestReply raw, rest_.Exchange(ctx, request), "request failed");

  Reply reply;
  reply.http_status = raw.status;
  base::Result<platformapi::Envelope> envelope = platformapi::DecodeEnvelope(raw.body);
  if (!envelope) {
    // An error status often comes with a body that is not an envelope, such as an HTML page, so
    // the status and the text are reported instead of the decoding error. The detail's code is 0
    // because none could be read.
    if (reply.http_status >= 400) {
      return base::Fail(base::Error(fmt::format("HTTP {}: {}", reply.http_status,
                                                base::text::TrimSpace(raw.body)))
                            .WithDetail(PlatformRefusal{reply.http_status, 0}));
    }
    return base::Fail(base::Error::Wrap("unexpected response", std::move(envelope).error()));
  }
  reply.envelope = std::move(*envelope);
  return reply;
}

base::Result<QuestionClient::Reply> QuestionClient::PostEnvelope(
    const base::Context& ctx, std::string_view path, const base::json::Value& payload) const {
  return Do(ctx, "POST", path, &payload);
}

base::Result<std::string> QuestionClient::Judge(base::Result<Reply> reply) const {
  if (!reply) return base::Fail(std::move(reply).error());
  // Either sign is enough: status 500 with code 0 is a refusal, and so is status 200 with code 5.
  if (reply->http_status >= 400 || reply->envelope.code != 0) {
    return base::Fail(base::Error(platformapi::HttpMessage(reply->envelope, reply->http_status))
                          .WithDetail(PlatformRefusal{reply->http_status, reply->envelope.code}));
  }
  // The data is moved out as raw text: empty when the reply had no "data", but "null" when it was
  // an explicit null.
  return std::move(reply->envelope.data);
}

base::Result<std::string> QuestionClient::Post(const base::Context& ctx, std::string_view path,
                                               const base::json::Value& payload) const {
  return Judge(PostEnvelope(ctx, path, payload));
}

base::Result<std::string> QuestionClient::Get(const base::Context& ctx,
                                              std::string_view path) const {
  return Judge(Do(ctx, "GET", path, nullptr));
}

std::shared_ptr<QuestionClient> NewQuestionClient(CredentialsFunc creds,
                                                  QuestionClientOptions options) {
  return std::make_shared<QuestionClient>(std::move(creds), options);
}

}  // namespace desktop::tools
