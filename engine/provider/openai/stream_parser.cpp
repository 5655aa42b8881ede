/*
 * Decodes one event line at a time and passes what it holds to the consumer as separate chunks:
 * usage first, then content, reasoning and tool-call fragments. The fragments are also gathered in
 * calls_, keyed by index, and the first finish reason turns that store into finished calls.
 * Decoding itself is left to DecodeStreamEvent, and chunks leave through Send, which remembers a
 * refusal so that later lines do no more work.
 */
#include "engine/provider/openai/stream_parser.h"

#include "engine/provider/log.h"
#include "engine/provider/openai/wire.h"
#include "engine/provider/toolargs/toolargs.h"

namespace engine::provider::openai {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// A refusal latches: stopped_ stays set, and emit_ is not called again for the rest of the
// parser's life.
bool StreamParser::Send(StreamChunk chunk) {
  if (stopped_) return false;
  if (!emit_(std::move(chunk))) stopped_ = true;
  return !stopped_;
}

StreamParser::Outcome StreamParser::OnLine(std::string_view raw) {
  if (stopped_) return Outcome::kStopped;
  LogDebugf("SSE line: {}", raw);
  std::string_view line = Trim(raw);
  // Trimming has already cut a bare "data: " to "data:", which fails this prefix test, so an event
  // with no payload is passed over.
  if (line.empty() || !line.starts_with("data: ")) return Outcome::kContinue;
  std::string_view payload = line.substr(6);
  if (payload == "[DONE]") {
    LogDebugf("Received [DONE] signal");
    return Outcome::kDone;
  }
  StreamEvent event;
  if (!DecodeStreamEvent(payload, &event)) return Outcome::kContinue;

  // This comes before the choice check because a usage-only event has no choice and would
  // otherwise be lost.
  if (event.usage.total_tokens > 0) {
    StreamChunk chunk;
    chunk.usage = event.usage;
    if (!Send(std::move(chunk))) return Outcome::kStopped;
  }
  if (!event.has_choice) return Outcome::kContinue;
  LogDebugf("Delta: content={} reasoning={} tool_calls={} finish_reason={}", event.content.size(),
            event.reasoning_content.size(), event.tool_calls.size(), event.finish_reason);

  if (!event.content.empty()) {
    StreamChunk chunk;
    chunk.content = std::move(event.content);
    if (!Send(std::move(chunk))) return Outcome::kStopped;
  }
  if (!event.reasoning_content.empty()) {
    StreamChunk chunk;
    chunk.reasoning_content = std::move(event.reasoning_content);
    if (!Send(std::move(chunk))) return Outcome::kStopped;
  }
  for (ToolCallDelta& delta : event.tool_calls) {
    if (delta.index < 0) continue;
    bool announces = false;
    auto it = calls_.find(delta.index);
    if (it != calls_.end()) {
      // An empty id or name means the fragment brought none, so what is stored stays.
      if (!delta.id.empty()) it->second.id = delta.id;
      if (!delta.name.empty()) it->second.name = delta.name;
    } else {
      it = calls_.emplace(delta.index, ToolCall{delta.id, delta.name, ""}).first;
      announces = !delta.id.empty() || !delta.name.empty();
    }
    ToolCall& call = it->second;
    const bool has_arguments = !delta.arguments.empty();
    // The text must be appended before delta.arguments is moved into the chunk below.
    if (has_arguments) call.input += delta.arguments;
    LogDebugf("Tool call {}: id={} name={} +{} bytes", delta.index, call.id, call.name,
              delta.arguments.size());
    if (announces || has_arguments) {
      StreamChunk chunk;
      chunk.tool_call = ToolCall{call.id, call.name, std::move(delta.arguments)};
      chunk.is_partial = true;
      if (!Send(std::move(chunk))) return Outcome::kStopped;
    }
  }
  if (!event.finish_reason.empty()) {
    finish_reason_ = std::move(event.finish_reason);
    // finish_reason_ takes the newest reason, but the finished calls go out for the first one
    // only.
    if (!finish_seen_) {
      finish_seen_ = true;
      if (!SendFinishedCalls()) return Outcome::kStopped;
    }
  }
  return Outcome::kContinue;
}

bool StreamParser::SendFinishedCalls() {
  for (auto& [index, call] : calls_) {
    if (call.id.empty() || call.name.empty()) continue;
    bool repaired = false;
    // A call whose input cannot be finished as JSON is dropped, and the calls after it still go
    // out.
    std::optional<std::string> input = toolargs::FinishToolInput(call.input, &repaired);
    if (!input) {
      // The arguments themselves may hold user data: only their size above debug.
      LogErrorf(
          "Tool call has invalid JSON arguments, skipping: index={}, id={}, name={}, input=({} "
          "bytes)",
          index, call.id, call.name, call.input.size());
      LogDebugf("Invalid tool call arguments: index={}, input={}", index, call.input);
      continue;
    }
    if (repaired) {
      LogDebugf("Fixed incomplete JSON for tool call: index={}, original={}, fixed={}", index,
                call.input, *input);
    }
    StreamChunk chunk;
    chunk.tool_call = ToolCall{call.id, call.name, std::move(*input)};
    if (!Send(std::move(chunk))) return false;
  }
  return true;
}

}  // namespace engine::provider::openai
