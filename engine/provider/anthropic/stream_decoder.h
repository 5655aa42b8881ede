// Turns the bytes of a messages-protocol event stream into stream chunks.
//
// Lines end at a line feed (carriage returns before it are dropped). Lines
// beginning with ":" are comments; "event:" sets the pending event name and
// "data:" adds a data line, both with the value trimmed of white space; other
// fields are ignored; a blank line dispatches the event. An event's kind is
// its JSON "type", else the pending name. Text and reasoning deltas are sent
// as their event completes; tool arguments are collected per content block,
// each partial chunk carrying the piece that just arrived (the finished call
// carries the whole input); a tool-use block is sent as a finished call at
// its "content_block_stop". The stream
// ends with "message_stop" (the finish reason and usage) or an "error" event.
#ifndef ENGINE_PROVIDER_ANTHROPIC_STREAM_DECODER_H_
#define ENGINE_PROVIDER_ANTHROPIC_STREAM_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/sse/line_splitter.h"
#include "engine/provider/anthropic/wire.h"
#include "engine/provider/provider.h"

namespace engine::provider::anthropic {

class StreamDecoder {
 public:
  // Hands one chunk to the consumer; false when the consumer is gone.
  using Emit = std::function<bool(StreamChunk)>;

  struct Limits {
    // Longest line accepted.
    size_t max_line_bytes = size_t{16} << 20;
    // Most data one event may collect over its lines.
    size_t max_event_bytes = size_t{16} << 20;
  };

  enum class Outcome {
    kContinue,
    kEnded,    // "message_stop" or an "error" event sent the last chunk
    kStopped,  // the consumer is gone
  };

  explicit StreamDecoder(Emit emit) : StreamDecoder(std::move(emit), Limits{}) {}
  StreamDecoder(Emit emit, Limits limits);

  // Reads the next bytes of the body. Fails (kTooLarge) when a line or an
  // event's data exceeds its cap.
  base::Result<Outcome> Feed(std::string_view bytes);
  // At the end of the body: reads an unterminated last line and dispatches
  // the pending event. kContinue means the stream ended without its last
  // event, cut off.
  base::Result<Outcome> Finish();

  // Non-empty lines read so far (a stream is alive while they keep coming).
  uint64_t lines_seen() const { return lines_seen_; }

 private:
  struct BlockState {
    std::string type;
    std::string id;
    std::string name;
    std::string input;          // the partial JSON collected so far
    std::string initial_input;  // "input" of the block's start event
    bool closed = false;
  };

  base::Status OnLine(std::string_view line);
  void Dispatch();
  void Handle(const std::string& kind, StreamEvent& event);
  void SendFinishedCall(const BlockState& block);
  void SendDone();
  void Send(StreamChunk chunk);
  Outcome outcome() const;

  Emit emit_;
  Limits limits_;
  base::sse::LineSplitter lines_;
  uint64_t lines_seen_ = 0;

  // The event being read.
  std::string event_name_;
  std::string data_;
  size_t data_lines_ = 0;

  std::map<int64_t, BlockState> blocks_;  // by content-block index
  int64_t input_tokens_ = 0;
  int64_t output_tokens_ = 0;
  std::string stop_reason_;
  bool ended_ = false;
  bool stopped_ = false;
};

}  // namespace engine::provider::anthropic

#endif  // ENGINE_PROVIDER_ANTHROPIC_STREAM_DECODER_H_
