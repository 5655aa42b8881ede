#include "clients/agent/desktop/internal/tools/platform/question_client.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/json/writer.h"
#include "base/text/trim.h"
#include "pkg/apipath/rest_url.h"

namespace desktop::tools {
namespace {

// Request bodies: what a standard encoder writes for a map.
constexpr base::json::WriteOptions kPayload{.sort_keys = true, .escape_html = true};

base::http::ClientOptions HttpOptions(const QuestionClientOptions& options) {
  base::http::ClientOptions http;
  http.total_timeout = options.timeout;
  http.connect_timeout = std::min(http.connect_timeout, options.timeout);
  return http;
}

}  // namespace

QuestionClient::QuestionClient(CredentialsFunc creds, QuestionClientOptions options)
    : creds_(std::move(creds)),
      options_(options),
      http_(std::make_shared<base::http::Client>(HttpOptions(options))) {}

base::Result<QuestionClient::Reply> QuestionClient::Do(const base::Context& ctx,
                                                       std::string_view method,
                                                       std::string_view path,
                                                       const base::json::Value* payload) const {
  PlatformCredentials creds = creds_ ? creds_() : PlatformCredentials{};
  if (creds.base_url.empty() || creds.token.empty()) return base::Fail(kNoCredentialsMessage);

  base::http::Request request;
  request.method = std::string(method);
  request.url = apipath::BackendRestURL(creds.base_url, path);
  if (payload != nullptr) {
    request.body = base::json::Write(*payload, kPayload);
    request.headers.Set("Content-Type", "application/json");
  }
  // A line break in the token would start a header of its own.
  if (creds.token.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return base::Fail(base::Error::Wrap(
        "request failed", base::Error("invalid header field value for \"Authorization\"",
                                      base::ErrorKind::kInvalidArgument)));
  }
  request.headers.Set("Authorization", "Bearer " + creds.token);

  ASSIGN_OR_RETURN(std::unique_ptr<base::http::ResponseStream> stream, http_->Open(ctx, request),
                   "request failed");
  Reply reply;
  reply.http_status = stream->status();
  std::string body;
  while (body.size() < options_.max_reply_bytes) {
    base::Result<base::http::ResponseStream::Piece> piece = stream->Read();
    // A failed read ends the body where it stopped.
    if (!piece || piece->kind == base::http::ResponseStream::Piece::Kind::kEnd) break;
    body.append(piece->data.substr(0, options_.max_reply_bytes - body.size()));
  }
  stream->Close();

  base::Result<Envelope> envelope = DecodeEnvelope(body);
  if (!envelope) {
    if (reply.http_status >= 400) {
      return base::Fail(
          base::Error(fmt::format("HTTP {}: {}", reply.http_status, base::text::TrimSpace(body)))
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
  if (reply->http_status >= 400 || reply->envelope.code != 0) {
    return base::Fail(base::Error(HttpMessage(reply->envelope, reply->http_status))
                          .WithDetail(PlatformRefusal{reply->http_status, reply->envelope.code}));
  }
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
