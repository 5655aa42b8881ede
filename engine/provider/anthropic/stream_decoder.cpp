/*
 * Bytes pass through a line splitter to OnLine, which gathers an event's name and data; a blank
 * line makes Dispatch decode them and Handle act on the kind. Block state kept by index ties a
 * tool call's start, argument pieces and stop together, while token counts and the stop reason
 * wait for the closing chunk. Every chunk leaves through Send, which notes when the consumer
 * refuses one. Feed takes the pieces in order and Finish follows the last; once the stream has
 * ended or the consumer is gone, both return the outcome without reading.
 */
#include "engine/provider/anthropic/stream_decoder.h"

#include <fmt/core.h>

#include "base/text/quote.h"
#include "base/text/trim.h"
#include "engine/provider/log.h"
#include "engine/provider/toolargs/toolargs.h"

namespace engine::provider::anthropic {
namespace {

// A line holding just "\r" becomes empty, so a CR LF blank line dispatches an event as a bare line
// feed does.
std::string_view StripLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

base::Error TooLarge(std::string_view what, size_t limit) {
  return base::Error(fmt::format("{} exceeds {} bytes", what, limit), base::ErrorKind::kTooLarge);
}

}  // namespace

StreamDecoder::StreamDecoder(Emit emit, Limits limits)
    : emit_(std::move(emit)),
      limits_(limits),
      lines_(base::sse::LineEnding::kLf, limits.max_line_bytes) {}

StreamDecoder::Outcome StreamDecoder::outcome() const {
  // Tested first because both flags can be set: when the consumer refuses the last chunk, the
  // result is kStopped, not kEnded.
  if (stopped_) return Outcome::kStopped;
  if (ended_) return Outcome::kEnded;
  return Outcome::kContinue;
}

base::Result<StreamDecoder::Outcome> StreamDecoder::Feed(std::string_view bytes) {
  if (outcome() != Outcome::kContinue) return outcome();
  base::Status line_status = base::Ok();
  base::Status fed = lines_.Feed(bytes, [&](std::string_view line) {
    line_status = OnLine(line);
    // False ends the splitter's walk, so lines after the last event in the same piece are not
    // handled.
    return line_status.has_value() && outcome() == Outcome::kContinue;
  });
  // OnLine's own error goes first, since the splitter was told only "false"; `fed` brings the
  // splitter's failures, such as a line over its cap.
  if (!line_status) return base::Fail(std::move(line_status).error());
  if (!fed) return base::Fail(std::move(fed).error());
  return outcome();
}

base::Result<StreamDecoder::Outcome> StreamDecoder::Finish() {
  if (outcome() != Outcome::kContinue) return outcome();
  // A copy, so that OnLine does not read from the splitter's buffer after Reset.
  std::string last(lines_.pending());
  lines_.Reset();
  if (!last.empty()) RETURN_IF_ERROR(OnLine(last));
  // A last line of just "\r" has already dispatched the event in OnLine, and that event may have
  // ended the stream.
  if (outcome() == Outcome::kContinue) Dispatch();
  return outcome();
}

base::Status StreamDecoder::OnLine(std::string_view raw) {
  std::string_view line = StripLineEnd(raw);
  if (line.empty()) {
    Dispatch();
    return base::Ok();
  }
  // Comment lines count too, so keep-alives show a live stream; blank lines do not.
  ++lines_seen_;
  if (line.front() == ':') return base::Ok();  // a comment
  if (line.starts_with("event:")) {
    event_name_ = base::text::TrimSpace(line.substr(6));
  } else if (line.starts_with("data:")) {
    std::string_view value = base::text::TrimSpace(line.substr(5));
    // Counts the joining line feed and is checked before appending, so data_ stays within the cap:
    // two values of 40 bytes need 81.
    size_t grown = data_.size() + value.size() + (data_lines_ > 0 ? 1 : 0);
    if (grown > limits_.max_event_bytes)
      return base::Fail(TooLarge("event data", limits_.max_event_bytes));
    // Decided by the line count, not by data_ being empty, so an empty first data line still gets
    // its line feed.
    if (data_lines_ > 0) data_ += '\n';
    data_.append(value);
    ++data_lines_;
  }
  return base::Ok();
}

void StreamDecoder::Dispatch() {
  if (data_lines_ == 0 && event_name_.empty()) return;
  // The pending event is taken out and reset before decoding, so none of the returns below can
  // leak its name or data into the next event.
  std::string data = std::move(data_);
  std::string name = std::move(event_name_);
  data_.clear();
  event_name_.clear();
  data_lines_ = 0;
  if (base::text::TrimSpace(data).empty()) return;

  auto event = DecodeStreamEvent(data);
  // A bad event is dropped and the stream goes on; it does not become a Feed error.
  if (!event) {
    LogDebugf("Failed to parse Anthropic SSE data: {}, error: {}", data, event.error().message());
    return;
  }
  std::string kind = event->type.empty() ? name : event->type;
  Handle(kind, *event);
}

// Strings are moved out of `event`, so the caller must not use its block or delta afterwards.
void StreamDecoder::Handle(const std::string& kind, StreamEvent& event) {
  if (kind == "ping") return;
  if (kind == "message_start") {
    if (event.message_usage) {
      input_tokens_ = event.message_usage->input_tokens;
      output_tokens_ = event.message_usage->output_tokens;
    }
  } else if (kind == "content_block_start") {
    if (!event.content_block) return;
    Block& b = *event.content_block;
    // Replaces the whole entry, so a second start for an index drops the collected input and the
    // closed mark.
    blocks_[event.index] = BlockState{.type = std::move(b.type),
                                      .id = std::move(b.id),
                                      .name = std::move(b.name),
                                      .initial_input = std::move(b.input)};
  } else if (kind == "content_block_delta") {
    // Creates an entry when no start event came. Its type stays empty, so its stop sends no call.
    BlockState& block = blocks_[event.index];
    if (!event.delta) return;
    StreamEvent::Delta& d = *event.delta;
    if (d.type == "text_delta") {
      if (!d.text.empty()) Send({.content = std::move(d.text)});
    } else if (d.type == "thinking_delta") {
      if (!d.thinking.empty()) Send({.reasoning_content = std::move(d.thinking)});
    } else if (d.type == "signature_delta") {
      // Signatures matter only to a client that sends thinking blocks back.
    } else if (d.type == "input_json_delta") {
      // Must come before the move below, which empties the piece.
      block.input += d.partial_json;
      if (!block.id.empty() || !block.name.empty()) {
        // Only the new piece: copying everything collected so far into each
        // partial chunk would make a long argument cost quadratic time.
        Send({.tool_call = ToolCall{block.id, block.name, std::move(d.partial_json)},
              .is_partial = true});
      }
    } else {
      LogDebugf("Ignoring unsupported content_block_delta type {}", base::text::Quote(d.type));
    }
  } else if (kind == "content_block_stop") {
    // Looked up with find, so a stop for an unknown index adds no entry.
    auto it = blocks_.find(event.index);
    if (it == blocks_.end() || it->second.closed) return;
    it->second.closed = true;
    if (it->second.type == "tool_use") SendFinishedCall(it->second);
  } else if (kind == "message_delta") {
    if (event.delta && !event.delta->stop_reason.empty()) stop_reason_ = event.delta->stop_reason;
    if (event.usage) {
      // A zero count leaves the earlier one standing: 3 from the start event and 0 here still give
      // 3.
      if (event.usage->output_tokens > 0) output_tokens_ = event.usage->output_tokens;
      if (event.usage->input_tokens > 0) input_tokens_ = event.usage->input_tokens;
    }
  } else if (kind == "message_stop") {
    SendDone();
    ended_ = true;
  } else if (kind == "error") {
    StreamChunk chunk;
    if (event.error && !event.error->message.empty()) {
      chunk.error = base::Errorf("Anthropic stream error: {} (type: {})", event.error->message,
                                 event.error->type);
    } else {
      chunk.error = base::Error("Anthropic stream error event");
    }
    chunk.done = true;
    Send(std::move(chunk));
    ended_ = true;
  } else {
    LogDebugf("Ignoring unknown Anthropic SSE event type {}", base::text::Quote(kind));
  }
}

void StreamDecoder::SendFinishedCall(const BlockState& block) {
  // Stricter than the partial chunks, for which either an id or a name is enough.
  if (block.id.empty() || block.name.empty()) {
    LogErrorf("Anthropic tool call missing id/name, skipping: id={} name={}",
              base::text::Quote(block.id), base::text::Quote(block.name));
    return;
  }
  std::string input(base::text::TrimSpace(block.input));
  // The start event's input is a fallback for when no argument text arrived; the two are not
  // merged.
  if (input.empty()) input = base::text::TrimSpace(block.initial_input);
  if (input.empty() || input == "{}") input = "{}";
  bool repaired = false;
  std::optional<std::string> finished = toolargs::FinishToolInput(input, &repaired);
  // A lost closing brace can be repaired, but text cut inside a string gives nothing, and the call
  // is dropped.
  if (!finished) {
    LogErrorf("Anthropic tool call has invalid JSON arguments, skipping: id={} name={} input={}",
              block.id, block.name, input);
    return;
  }
  if (repaired) {
    LogDebugf("Fixed incomplete JSON for Anthropic tool call: id={}, original={}, fixed={}",
              block.id, input, *finished);
  }
  Send({.tool_call = ToolCall{block.id, block.name, std::move(*finished)}, .is_partial = false});
}

void StreamDecoder::SendDone() {
  StreamChunk chunk;
  chunk.finish_reason = MapStopReason(stop_reason_);
  chunk.usage = {input_tokens_, output_tokens_, input_tokens_ + output_tokens_};
  chunk.done = true;
  Send(std::move(chunk));
}

void StreamDecoder::Send(StreamChunk chunk) {
  // One event or a later one may still try to send after a refusal; emit_ is not called again.
  if (stopped_) return;
  if (!emit_(std::move(chunk))) stopped_ = true;
}

}  // namespace engine::provider::anthropic
