// Test helpers: events in the messages protocol's stream format, and
// ChunkText (client_test_util.h), one line of text per stream chunk.
#ifndef ENGINE_PROVIDER_ANTHROPIC_TEST_EVENTS_H_
#define ENGINE_PROVIDER_ANTHROPIC_TEST_EVENTS_H_

#include <fmt/core.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/provider/provider.h"
#include "engine/provider/testing/client_test_util.h"

namespace engine::provider::anthropic::testing {

using ::engine::provider::testing::ChunkText;

// "event: <name>\ndata: <payload>\n\n", as the service writes every event.
inline std::string Ev(std::string_view name, std::string_view payload) {
  // Both arguments go in as they are, with no escaping. The payload has to stay on one line,
  // because a line break inside it would end the data field early; the blank line at the end is
  // what closes the event.
  return fmt::format("event: {}\ndata: {}\n\n", name, payload);
}

// Doubled braces are fmt's escape for literal ones, so only the two lone "{}" take arguments.
// MessageStart(25) ends in "usage":{"input_tokens":25,"output_tokens":1} followed by the braces
// that close the message and the event.
inline std::string MessageStart(int64_t input_tokens, int64_t output_tokens = 1) {
  return Ev(
      "message_start",
      fmt::format(R"({{"type":"message_start","message":{{"id":"msg_01","type":"message",)"
                  R"("role":"assistant","model":"claude-test","content":[],"stop_reason":null,)"
                  R"("stop_sequence":null,"usage":{{"input_tokens":{},"output_tokens":{}}}}}}})",
                  input_tokens, output_tokens));
}

// No formatting happens here, so the braces are single. The space after the colon makes this
// payload differ in layout from the compact ones below.
inline std::string Ping() { return Ev("ping", R"({"type": "ping"})"); }

// The block opens with empty text; its content arrives through TextDelta calls with the same
// index.
inline std::string TextStart(int index) {
  return Ev(
      "content_block_start",
      fmt::format(
          R"({{"type":"content_block_start","index":{},"content_block":{{"type":"text","text":""}}}})",
          index));
}

inline std::string ThinkingStart(int index) {
  return Ev(
      "content_block_start",
      fmt::format(
          R"({{"type":"content_block_start","index":{},"content_block":{{"type":"thinking","thinking":"","signature":""}}}})",
          index));
}

// `id` and `name` are placed between quotes unescaped, so they must not hold quotes or
// backslashes. `input` is placed bare and must be JSON itself; the default is an empty object.
inline std::string ToolStart(int index, std::string_view id, std::string_view name,
                             std::string_view input = "{}") {
  return Ev(
      "content_block_start",
      fmt::format(
          R"({{"type":"content_block_start","index":{},"content_block":{{"type":"tool_use","id":"{}","name":"{}","input":{}}}}})",
          index, id, name, input));
}

// A delta of `type` whose text member (`member`) holds `json_text`, a JSON string literal.
inline std::string Delta(int index, std::string_view type, std::string_view member,
                         std::string_view json_text) {
  // No quotes are added around `json_text`, so a test controls the exact escapes in the payload.
  return Ev(
      "content_block_delta",
      fmt::format(R"({{"type":"content_block_delta","index":{},"delta":{{"type":"{}","{}":{}}}}})",
                  index, type, member, json_text));
}
// TextDelta(0, R"("Hi")") gives the delta {"type":"text_delta","text":"Hi"}.
inline std::string TextDelta(int index, std::string_view json_text) {
  return Delta(index, "text_delta", "text", json_text);
}
inline std::string ThinkingDelta(int index, std::string_view json_text) {
  return Delta(index, "thinking_delta", "thinking", json_text);
}
// The signature is a fixed literal that brings its own quotes, since Delta adds none.
inline std::string SignatureDelta(int index) {
  return Delta(index, "signature_delta", "signature",
               R"("EqQBCgIYAhIM1gbcDa9GJwZA2b3hGgxBdjrkzLoky3dl1pkiMOYds")");
}
// The member is a string that holds a piece of JSON, so the piece's own quotes must be escaped:
// the fragment {"a": is passed as "{\"a\":" with the outer quotes included.
inline std::string InputDelta(int index, std::string_view json_text) {
  return Delta(index, "input_json_delta", "partial_json", json_text);
}

inline std::string BlockStop(int index) {
  return Ev("content_block_stop",
            fmt::format(R"({{"type":"content_block_stop","index":{}}})", index));
}

// `stop_reason` is JSON: a quoted reason or null.
inline std::string MessageDelta(std::string_view stop_reason, int64_t output_tokens) {
  // The usage carries output tokens alone, so a decoded event has 0 input tokens here and the real
  // input count has to come from MessageStart.
  return Ev(
      "message_delta",
      fmt::format(R"({{"type":"message_delta","delta":{{"stop_reason":{},"stop_sequence":null}},)"
                  R"("usage":{{"output_tokens":{}}}}})",
                  stop_reason, output_tokens));
}

inline std::string MessageStop() { return Ev("message_stop", R"({"type":"message_stop"})"); }

}  // namespace engine::provider::anthropic::testing

#endif  // ENGINE_PROVIDER_ANTHROPIC_TEST_EVENTS_H_
