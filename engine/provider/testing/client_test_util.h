// What the tests of the model clients share: a request of one user message,
// one line of text per stream chunk so that expected chunk sequences read as
// a list, and a stream read to its end.
#ifndef ENGINE_PROVIDER_TESTING_CLIENT_TEST_UTIL_H_
#define ENGINE_PROVIDER_TESTING_CLIENT_TEST_UTIL_H_

#include <fmt/core.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/provider/provider.h"

namespace engine::provider::testing {

inline MessageRequest Ask(std::string text) {
  MessageRequest r;
  types::Message m;
  m.role = "user";
  m.content = std::move(text);
  r.messages.push_back(m);
  return r;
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

// Every chunk of a stream and its line, in order.
struct Collected {
  std::vector<std::string> texts;
  std::vector<StreamChunk> chunks;
  const StreamChunk& last() const { return chunks.back(); }
};

// Reads the stream until its channel closes.
inline Collected Collect(const ChunkStream& stream) {
  Collected out;
  while (auto chunk = stream->Receive()) {
    out.texts.push_back(ChunkText(*chunk));
    out.chunks.push_back(std::move(*chunk));
  }
  return out;
}

}  // namespace engine::provider::testing

#endif  // ENGINE_PROVIDER_TESTING_CLIENT_TEST_UTIL_H_
