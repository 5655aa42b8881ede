/*
 * Turns the two kinds of failed exchange, an error reply and no reply at all, into text or an
 * error to report.
 */
#include "engine/provider/transport/reply_body.h"

#include "engine/provider/errors.h"

namespace engine::provider::transport {

base::Result<std::string> ReadErrorBody(base::http::ResponseStream& reply, size_t limit) {
  bool truncated = false;
  ASSIGN_OR_RETURN(std::string body, reply.ReadPrefix(limit, &truncated));
  if (truncated) body += " (truncated)";
  return body;
}

base::Error SendFailure(base::Error cause) {
  // Built first, because the cause is moved away in the next statement.
  std::string message = "failed to send request: " + cause.message();
  return NewHTTPError({.status = 0, .message = std::move(message)}, std::move(cause));
}

}  // namespace engine::provider::transport
