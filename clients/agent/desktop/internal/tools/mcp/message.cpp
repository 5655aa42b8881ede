/*
 * Converts between JSON-RPC text and the message structs. Outgoing requests and notifications
 * share Encode, while replies to the server are built on their own because they carry a result or
 * an error in place of a method. Incoming text goes through DecodeMCPMessage, which checks member
 * types and returns the first mismatch as a parse error. DecodeMCPResponse handles a whole body by
 * running it through a ReplyReader for the given request id.
 */
#include "clients/agent/desktop/internal/tools/mcp/message.h"

#include <fmt/core.h>

#include <utility>

#include "base/json/reader.h"
#include "base/json/typed_read.h"
#include "base/json/writer.h"
#include "base/text/truncate.h"
#include "clients/agent/desktop/internal/tools/mcp/reply_reader.h"

namespace desktop::tools::mcp {
namespace {

constexpr size_t kQuotedBodyBytes = 300;

base::Error TypeError(std::string_view member, std::string_view want) {
  return base::Error(fmt::format("cannot read member \"{}\": not {}", member, want),
                     base::ErrorKind::kParse);
}

base::Result<MCPError> ReadError(const base::json::Value& object) {
  MCPError error;
  if (const base::json::Value* code = base::json::Member(object, "code");
      code != nullptr && !code->is_null()) {
    // A code that does not read as a 64-bit integer, such as a string, fails the whole message. An
    // absent or null code leaves the default 0.
    std::optional<int64_t> n = code->GetInt64();
    if (!n) return base::Fail(TypeError("error.code", "an integer"));
    error.code = *n;
  }
  if (!base::json::ReadString(object, "message", &error.message)) {
    return base::Fail(TypeError("error.message", "a string"));
  }
  if (const base::json::Value* data = base::json::Member(object, "data");
      data != nullptr && !data->is_null()) {
    error.data = *data;
  }
  return error;
}

// {"jsonrpc":"2.0", then `middle`, then the params when there are any.
base::Result<std::string> Encode(base::json::Object message, std::string_view params) {
  // Params arrive as JSON text and go in as a raw value, so they are not quoted as a string. They
  // are set last to keep them behind the method in the written message.
  if (!params.empty()) {
    ASSIGN_OR_RETURN(base::json::Value value, base::json::Value::Raw(params));
    message.Set("params", std::move(value));
  }
  return base::json::Write(base::json::Value(std::move(message)), base::json::kCompact);
}

}  // namespace

base::Result<std::string> EncodeMCPRequest(const MCPRequest& request) {
  return Encode({{"jsonrpc", "2.0"}, {"id", request.id}, {"method", request.method}},
                request.params);
}

base::Result<std::string> EncodeMCPNotification(std::string_view method, std::string_view params) {
  return Encode({{"jsonrpc", "2.0"}, {"method", method}}, params);
}

// Only the code and message of the error are written; its data member is not sent.
std::string EncodeMCPReply(const base::json::Value& id, const std::optional<MCPError>& error) {
  base::json::Object message{{"jsonrpc", "2.0"}, {"id", id}};
  if (error) {
    message.Set("error", base::json::Value::MakeObject(
                             {{"code", error->code}, {"message", error->message}}));
  } else {
    message.Set("result", base::json::Value::MakeObject());
  }
  return base::json::Write(base::json::Value(std::move(message)), base::json::kCompact);
}

base::Result<MCPMessage> DecodeMCPMessage(std::string_view text) {
  ASSIGN_OR_RETURN(base::json::Value value, base::json::Parse(text));
  if (!value.is_object()) {
    return base::Fail("cannot read a JSON-RPC message from a JSON value that is not an object",
                      base::ErrorKind::kParse);
  }
  MCPMessage message;
  MCPResponse& response = message.response;
  if (!base::json::ReadString(value, "jsonrpc", &response.jsonrpc)) {
    return base::Fail(TypeError("jsonrpc", "a string"));
  }
  if (!base::json::ReadString(value, "method", &message.method)) {
    return base::Fail(TypeError("method", "a string"));
  }
  // A null id leaves has_id false, so a message with a method and "id":null reads as a
  // notification, not as a request that needs an answer.
  if (const base::json::Value* id = base::json::Member(value, "id");
      id != nullptr && !id->is_null()) {
    response.id = *id;
    message.has_id = true;
  }
  // A null result is dropped, so "result":null looks the same to the caller as a reply with no
  // result at all.
  if (const base::json::Value* result = base::json::Member(value, "result");
      result != nullptr && !result->is_null()) {
    response.result = *result;
  }
  if (const base::json::Value* error = base::json::Member(value, "error");
      error != nullptr && !error->is_null()) {
    if (!error->is_object()) return base::Fail(TypeError("error", "an object"));
    ASSIGN_OR_RETURN(response.error, ReadError(*error));
  }
  return message;
}

base::Result<MCPResponse> DecodeMCPResponse(std::string_view body, int64_t request_id) {
  ReplyReader reader(request_id, body.size(), nullptr);
  // The body is fed in one piece, and Finish comes after it to yield the response. An error from
  // Feed returns at once.
  RETURN_IF_ERROR(reader.Feed(body));
  return reader.Finish();
}

std::string TruncateForMessage(std::string_view text) {
  // A text of exactly 300 bytes is returned whole. At 301 bytes it is cut to 300 or slightly
  // fewer, and the ellipsis comes on top of that limit.
  if (text.size() <= kQuotedBodyBytes) return std::string(text);
  return std::string(base::text::TruncateToBytes(text, kQuotedBodyBytes)) + "…";
}

}  // namespace desktop::tools::mcp
