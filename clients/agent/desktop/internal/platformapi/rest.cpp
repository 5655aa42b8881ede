/*
 * Carries one request through a shared HTTP client: HttpOptions maps the caller's limits and
 * redirect hook onto it once, at construction, and Exchange opens a stream and gathers the body
 * piece by piece up to the cap. SetBearer is separate and prepares a request before it is
 * exchanged.
 */
#include "clients/agent/desktop/internal/platformapi/rest.h"

#include <algorithm>

namespace desktop::platformapi {
namespace {

base::http::ClientOptions HttpOptions(const RestOptions& options) {
  base::http::ClientOptions http;
  if (options.redirect_hook) {
    http.redirects = base::http::RedirectPolicy::kAsk;
    http.redirect_hook = options.redirect_hook;
  }
  http.total_timeout = options.timeout;
  // The smaller limit wins: a total of 2 s would cut a connect limit of 10 s to 2 s, while a
  // longer total leaves it alone.
  http.connect_timeout = std::min(http.connect_timeout, options.timeout);
  return http;
}

}  // namespace

RestClient::RestClient(const RestOptions& options)
    : max_reply_bytes_(options.max_reply_bytes),
      http_(std::make_shared<base::http::Client>(HttpOptions(options))) {}

base::Result<RestReply> RestClient::Exchange(const base::Context& ctx,
                                             const base::http::Request& request) const {
  ASSIGN_OR_RETURN(std::unique_ptr<base::http::ResponseStream> stream, http_->Open(ctx, request));
  RestReply reply;
  reply.status = stream->status();
  while (reply.body.size() < max_reply_bytes_) {
    base::Result<base::http::ResponseStream::Piece> piece = stream->Read();
    // A failed read ends the body where it stopped.
    if (!piece || piece->kind == base::http::ResponseStream::Piece::Kind::kEnd) break;
    // Only the room left is taken: with a cap of 10 and 8 bytes held, a piece of 5 adds 2 and the
    // loop ends.
    reply.body.append(piece->data.substr(0, max_reply_bytes_ - reply.body.size()));
  }
  stream->Close();
  return reply;
}

base::Status SetBearer(base::http::Request& request, std::string_view token) {
  // The explicit length 3 keeps the NUL in the search set; without it the view would end before
  // that character.
  if (token.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return base::Fail("invalid header field value for \"Authorization\"",
                      base::ErrorKind::kInvalidArgument);
  }
  request.headers.Set("Authorization", "Bearer " + std::string(token));
  return base::Ok();
}

}  // namespace desktop::platformapi
