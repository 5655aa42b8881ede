// The chat-completions wire format: endpoint, headers, request body, and
// decoding of replies, stream events and error bodies. Pure functions, so the
// client and its tests share one definition of every byte sent and read.
#ifndef ENGINE_PROVIDER_OPENAI_WIRE_H_
#define ENGINE_PROVIDER_OPENAI_WIRE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/http/headers.h"
#include "base/json/value.h"
#include "engine/provider/provider.h"
#include "engine/provider/transport/endpoint.h"

namespace engine::provider::openai {

inline constexpr int64_t kDefaultOutputCap = 4096;

using ContentTransform =
    std::function<base::json::Value(const std::string& role, const std::string& content)>;
using transport::DynamicHeaders;

// What the request body needs from the client.
struct WireOptions {
  std::string model;
  int64_t default_max_tokens = 0;
  bool no_stream_usage = false;
  ContentTransform content_transform;
};

// The base address with "/chat/completions" appended (after dropping one
// trailing "/"), unless it already ends with it.
std::string BuildFullURL(std::string_view base_url);

// Content-Type, Authorization, Accept for streams, then the header function's
// non-empty pairs, then the static pairs (empty values included): later
// entries replace earlier ones of the same name.
base::http::Headers BuildHeaders(std::string_view api_key, bool stream,
                                 const std::map<std::string, std::string>& static_headers,
                                 const DynamicHeaders& dynamic_headers);

// The "tools" array (empty when there are none). Fails when a schema is not JSON.
base::Result<base::json::Array> BuildTools(const std::vector<ToolDefinition>& tools);
// The "messages" array: the system prompt first, then the conversation.
base::json::Array BuildMessages(const MessageRequest& request, const ContentTransform& transform);
// The request's cap, else the configured default, else 4096.
int64_t OutputCap(int64_t request_max_tokens, int64_t default_max_tokens);
// The whole body as compact JSON; errors are the encoder's.
base::Result<std::string> MarshalRequest(const WireOptions& options, const MessageRequest& request,
                                         bool stream);

// Text of a decoded "content" value: a string as it is; for a list, the
// "text" of each part followed by a line feed; null or absent gives "".
std::string ContentText(const base::json::Value* content);

// A 200 reply of the non-streamed call, decoded and converted. Fails (kParse)
// when the body is not a well-typed reply.
base::Result<MessageResponse> DecodeResponse(std::string_view body);

// The message of a failed reply: "OpenAI API error: %s (type: %s, code: %s)"
// when the body is an error object with a message, else
// "OpenAI API returned status %d: %s" with the body.
std::string ErrorMessage(int status, std::string_view body);

// One tool-call fragment of a stream event.
struct ToolCallDelta {
  int64_t index = 0;  // 0 when the event named none
  std::string id;
  std::string name;
  std::string arguments;
};

// One decoded stream event; only the first choice counts.
struct StreamEvent {
  bool has_choice = false;
  std::string content;
  std::string reasoning_content;
  std::vector<ToolCallDelta> tool_calls;
  std::string finish_reason;
  TokenUsage usage;
};

// False when the payload is not a well-typed stream event. Plain events are
// read straight from the text (stream_event_reader.h), the rest through a
// document of the whole payload.
bool DecodeStreamEvent(std::string_view payload, StreamEvent* event);
// The same through a document alone: the reference for the direct reading.
bool DecodeStreamEventDocument(std::string_view payload, StreamEvent* event);

}  // namespace engine::provider::openai

#endif  // ENGINE_PROVIDER_OPENAI_WIRE_H_
