// Test helpers: stream events in the chat-completions wire format, and
// ChunkText (client_test_util.h), one line of text per stream chunk.
#ifndef ENGINE_PROVIDER_OPENAI_TEST_EVENTS_H_
#define ENGINE_PROVIDER_OPENAI_TEST_EVENTS_H_

#include <fmt/core.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/provider/provider.h"
#include "engine/provider/testing/client_test_util.h"

namespace engine::provider::openai {

using ::engine::provider::testing::ChunkText;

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

}  // namespace engine::provider::openai

#endif  // ENGINE_PROVIDER_OPENAI_TEST_EVENTS_H_
