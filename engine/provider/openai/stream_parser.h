// Turns the lines of a chat-completions event stream into stream chunks:
// content and reasoning deltas, usage reports, tool calls assembled by index,
// and the finished calls once the finish reason arrives.
//
// Lines are read the way the protocol's servers write them: each "data: "
// line is one complete event, handled at once (no wait for the blank line);
// other lines, and data lines without the blank after the colon, are passed
// over; "data: [DONE]" ends the stream.
//
// A partial tool-call chunk carries the call's id and name and, as its input,
// only the argument text that arrived with it, so a long argument streamed in
// small pieces costs linear time; the finished call carries the whole input.
#ifndef ENGINE_PROVIDER_OPENAI_STREAM_PARSER_H_
#define ENGINE_PROVIDER_OPENAI_STREAM_PARSER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "engine/provider/provider.h"

namespace engine::provider::openai {

class StreamParser {
 public:
  // Hands one chunk to the consumer; false when the consumer is gone.
  using Emit = std::function<bool(StreamChunk)>;

  enum class Outcome {
    kContinue,
    kDone,     // "[DONE]" arrived
    kStopped,  // the consumer is gone
  };

  explicit StreamParser(Emit emit) : emit_(std::move(emit)) {}

  Outcome OnLine(std::string_view line);

  bool finish_seen() const { return finish_seen_; }
  const std::string& finish_reason() const { return finish_reason_; }

 private:
  bool Send(StreamChunk chunk);
  // Sends every stored call that has an id and a name as finished, in index order.
  bool SendFinishedCalls();

  Emit emit_;
  std::map<int64_t, ToolCall> calls_;  // by the stream's tool-call index
  std::string finish_reason_;
  bool finish_seen_ = false;
  bool stopped_ = false;
};

}  // namespace engine::provider::openai

#endif  // ENGINE_PROVIDER_OPENAI_STREAM_PARSER_H_
