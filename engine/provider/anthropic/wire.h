// The messages-protocol wire format: endpoint, headers, the conversion of the
// engine's messages into system blocks and messages, the request body, and
// the decoding of replies, error bodies and stream events. Pure functions, so
// the client and its tests share one definition of every byte sent and read.
#ifndef ENGINE_PROVIDER_ANTHROPIC_WIRE_H_
#define ENGINE_PROVIDER_ANTHROPIC_WIRE_H_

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
#include "engine/types/types.h"

namespace engine::provider::anthropic {

inline constexpr char kAPIVersion[] = "2023-06-01";
// The output cap of a request that names none. The configuration's cap is
// never used by this protocol's client.
inline constexpr int64_t kDefaultOutputCap = 4096;
inline constexpr char kEmptyToolResult[] = "(empty tool result)";
inline constexpr char kNoContent[] = "(no content)";

using transport::DynamicHeaders;

// "/v1/messages" appended to the base address (after dropping one trailing
// "/"), or only "/messages" when it ends with "/v1"; an address that already
// ends with "/v1/messages" is used as it is.
std::string BuildAnthropicURL(std::string_view base_url);

// Content-Type, x-api-key and anthropic-version, then the header function's
// pairs with a non-empty name and value, then the static pairs with a
// non-empty name (empty values included); later entries replace earlier ones.
base::http::Headers BuildHeaders(std::string_view api_key, std::string_view version,
                                 const std::map<std::string, std::string>& static_headers,
                                 const DynamicHeaders& dynamic_headers);

// The engine's messages as the protocol wants them: system messages become
// system blocks; tool results are grouped into user messages, flushed by the
// next user or assistant message (or at the end); blank user messages add
// nothing of their own; reasoning text is never sent.
struct ConvertedMessages {
  base::json::Array system;    // text blocks
  base::json::Array messages;  // {"role", "content": [blocks]}
};
ConvertedMessages ConvertMessages(const std::vector<types::Message>& messages);

// The input text trimmed when it is a JSON object, else "{}".
std::string NormalizeToolInput(std::string_view input);

// {"type":"auto"} for "auto", {"type":"any"} for "required", none otherwise.
std::optional<base::json::Value> MapToolChoice(std::string_view choice);

// "end_turn", "stop_sequence" and "" give "stop"; "tool_use" gives
// "tool_calls"; "max_tokens" gives "length"; anything else passes through.
std::string MapStopReason(std::string_view stop_reason);

// The whole request body as compact JSON. Fails when a tool's input schema
// is not JSON.
base::Result<std::string> MarshalRequest(std::string_view model, const MessageRequest& request,
                                         bool stream);

// A 200 reply of the non-streamed call, decoded and converted. Fails (kParse)
// when the body is not a well-typed reply.
base::Result<MessageResponse> DecodeResponse(std::string_view body);

// The text of a failed reply: "Anthropic API error: %s (type: %s)" when the
// body is an error object with a message, else
// "Anthropic API returned status %d: %s" with the body.
std::string StatusMessage(int status, std::string_view body);

// One content block as the stream or a reply carries it.
struct Block {
  std::string type;
  std::string text;
  std::string thinking;
  std::string id;
  std::string name;
  std::string input;  // compact JSON text of "input", empty when absent
};

// One decoded stream event. Members the event did not carry stay absent.
struct StreamEvent {
  std::string type;
  int64_t index = 0;
  struct Usage {
    int64_t input_tokens = 0;
    int64_t output_tokens = 0;
  };
  struct Delta {
    std::string type;
    std::string text;
    std::string thinking;
    std::string signature;
    std::string partial_json;
    std::string stop_reason;
  };
  struct ApiError {
    std::string type;
    std::string message;
  };
  std::optional<Usage> message_usage;  // "message" was present: its usage
  std::optional<Block> content_block;
  std::optional<Delta> delta;
  std::optional<Usage> usage;
  std::optional<ApiError> error;
};

// Fails (kParse) when the data is not a well-typed stream event. Plain
// deltas are read straight from the text (stream_event_reader.h), the rest
// through a document of the whole data.
base::Result<StreamEvent> DecodeStreamEvent(std::string_view data);
// The same through a document alone: the reference for the direct reading.
base::Result<StreamEvent> DecodeStreamEventDocument(std::string_view data);

}  // namespace engine::provider::anthropic

#endif  // ENGINE_PROVIDER_ANTHROPIC_WIRE_H_
