/*
 * Decodes a tool's input, posts it and formats the reply, with the first failure returned at once.
 */
#include "clients/agent/desktop/internal/tools/platform/pass_through_run.h"

#include <utility>

#include "base/json/value.h"
#include "clients/agent/desktop/internal/tools/decode_input.h"
#include "clients/agent/desktop/internal/tools/platform/tool_json.h"

namespace desktop::tools {

base::Result<std::string> PostArgsForReply(const base::Context& ctx, const QuestionClient& client,
                                           std::string_view path, std::string_view input) {
  // Input that does not decode returns here, before any request is sent.
  ASSIGN_OR_RETURN(Args args, DecodeInput(input));
  return PostForReply(ctx, client, path, std::move(args));
}

base::Result<std::string> PostForReply(const base::Context& ctx, const QuestionClient& client,
                                       std::string_view path, base::json::Object body) {
  // The body is moved into the request, since nothing needs it afterwards.
  ASSIGN_OR_RETURN(std::string data, client.Post(ctx, path, base::json::Value(std::move(body))));
  return PrettyUnescaped(data);
}

}  // namespace desktop::tools
