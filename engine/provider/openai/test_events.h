// Test helpers: stream events in the chat-completions wire format, and one
// line of text per stream chunk so expected chunk sequences read as a list.
#ifndef ENGINE_PROVIDER_OPENAI_TEST_EVENTS_H_
#define ENGINE_PROVIDER_OPENAI_TEST_EVENTS_H_

#include <fmt/core.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/provider/provider.h"

namespace engine::provider::openai {

// The payload of one streamed event whose first choice has `delta_json` and
// `finish` (JSON text: null or a quoted reason).
inline std::string DeltaEvent(std::string_view delta_json, std::string_view finish = "null") {
  return fmt::format(R"({{"id":"chatcmpl-1","object":"chat.completion.chunk","created":1700000000,)"
                     R"("model":"m","choices":[{{"index":0,"delta":{},"finish_reason":{}}}]}})",
                     delta_json, finish);
}

// The payload of a usage-only event.
inline std::string UsageEvent(int64_t prompt, int64_t completion) {
  return fmt::format(
      R"({{"id":"chatcmpl-1","object":"chat.completion.chunk","created":1700000000,)"
      R"("model":"m","choices":[],"usage":{{"prompt_tokens":{},"completion_tokens":{},)"
      R"("total_tokens":{}}}}})",
      prompt, completion, prompt + completion);
}

inline std::string ChunkText(const StreamChunk& c) {
  std::string out;
  auto add = [&](std::string part) {
    if (!out.empty()) out += " ";
    out += part;
  };
  if (!c.content.empty()) add("content:" + c.content);
  if (!c.reasoning_content.empty()) add("reasoning:" + c.reasoning_content);
  if (c.tool_call) {
    add(fmt::format("{}:{}/{}/{}", c.is_partial ? "partial" : "call", c.tool_call->id,
                    c.tool_call->name, c.tool_call->input));
  }
  if (c.usage.total_tokens > 0) {
    add(fmt::format("usage:{}/{}/{}", c.usage.input_tokens, c.usage.output_tokens,
                    c.usage.total_tokens));
  }
  if (c.error) add("error:" + c.error->message());
  if (c.done) add("done:" + c.finish_reason);
  return out;
}

}  // namespace engine::provider::openai

#endif  // ENGINE_PROVIDER_OPENAI_TEST_EVENTS_H_
