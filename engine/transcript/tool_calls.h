// The text form of a message's tool calls in the `tool_calls` column.
//
// A JSON array of {"id", "name", "input"} objects. An input that is valid JSON
// is embedded as JSON, other non-empty input as a JSON string of its text,
// empty input as null. Reading also accepts the older form in which an input
// was stored as Base64 text inside a JSON string.
#ifndef ENGINE_TRANSCRIPT_TOOL_CALLS_H_
#define ENGINE_TRANSCRIPT_TOOL_CALLS_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "engine/types/types.h"

namespace engine::transcript {

// "[]" when there are no calls.
base::Result<std::string> EncodeToolCalls(const std::vector<types::ToolCall>& calls);

// No calls for the empty text and for text that is not such an array.
std::vector<types::ToolCall> DecodeToolCalls(std::string_view text);

}  // namespace engine::transcript

#endif  // ENGINE_TRANSCRIPT_TOOL_CALLS_H_
