#include "clients/agent/desktop/internal/tools/mcp/message.h"

#include <fmt/core.h>

#include <vector>

#include "base/json/reader.h"
#include "base/json/typed_read.h"
#include "base/json/writer.h"
#include "base/text/trim.h"
#include "base/text/truncate.h"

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

base::Result<MCPResponse> ReadResponse(std::string_view text) {
  ASSIGN_OR_RETURN(base::json::Value value, base::json::Parse(text));
  if (!value.is_object()) {
    return base::Fail("cannot read a JSON-RPC message from a JSON value that is not an object",
                      base::ErrorKind::kParse);
  }
  MCPResponse response;
  if (!base::json::ReadString(value, "jsonrpc", &response.jsonrpc)) {
    return base::Fail(TypeError("jsonrpc", "a string"));
  }
  if (const base::json::Value* id = base::json::Member(value, "id")) response.id = *id;
  if (const base::json::Value* result = base::json::Member(value, "result");
      result != nullptr && !result->is_null()) {
    response.result = *result;
  }
  if (const base::json::Value* error = base::json::Member(value, "error");
      error != nullptr && !error->is_null()) {
    if (!error->is_object()) return base::Fail(TypeError("error", "an object"));
    ASSIGN_OR_RETURN(response.error, ReadError(*error));
  }
  return response;
}

}  // namespace

base::Result<std::string> EncodeMCPRequest(const MCPRequest& request) {
  base::json::Object message{{"jsonrpc", "2.0"}, {"id", 1}, {"method", request.method}};
  if (!request.params.empty()) {
    ASSIGN_OR_RETURN(base::json::Value params, base::json::Value::Raw(request.params));
    message.Set("params", std::move(params));
  }
  return base::json::Write(base::json::Value(std::move(message)), base::json::kCompact);
}

base::Result<MCPResponse> DecodeMCPResponse(std::string_view body) {
  std::string_view trimmed = base::text::TrimSpace(body);
  if (trimmed.starts_with('{')) return ReadResponse(trimmed);

  std::string joined;
  bool any = false;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("data:")) {
      std::string_view data = base::text::TrimSpace(line.substr(5));
      if (!data.empty() && data != "[DONE]") {
        joined.append(data);
        joined.push_back('\n');
        any = true;
      }
    }
    start = end + 1;
  }
  if (!any) {
    return base::Fail("no JSON-RPC payload in response (neither JSON nor SSE data frames)",
                      base::ErrorKind::kParse);
  }
  std::string_view payload = base::text::TrimSpace(joined);
  base::Result<MCPResponse> response = ReadResponse(payload);
  if (!response) {
    std::string message = fmt::format("sse payload is not a JSON-RPC response: {} (payload: {})",
                                      response.error().message(), TruncateForMessage(payload));
    return base::Fail(base::Error::WithCause(std::move(message), std::move(response).error(),
                                             base::ErrorKind::kParse));
  }
  return response;
}

std::string TruncateForMessage(std::string_view text) {
  if (text.size() <= kQuotedBodyBytes) return std::string(text);
  return std::string(base::text::TruncateToBytes(text, kQuotedBodyBytes)) + "…";
}

}  // namespace desktop::tools::mcp
