#include "engine/provider/openai/stream_event_reader.h"

#include <cstdint>
#include <string>
#include <utility>

#include "base/json/cursor.h"

namespace engine::provider::openai {
namespace {

using base::json::Cursor;

// A string whose value is not kept.
bool CheckString(Cursor& c) { return c.Peek() == Cursor::Kind::kString && c.Skip(); }

bool ReadUsage(Cursor& c, TokenUsage* usage) {
  static constexpr std::string_view kNames[] = {"prompt_tokens", "completion_tokens",
                                                "total_tokens"};
  return c.ReadMembers(kNames, [&](size_t i) {
    switch (i) {
      case 0:
        return c.ReadInt64(&usage->input_tokens);
      case 1:
        return c.ReadInt64(&usage->output_tokens);
      default:
        return c.ReadInt64(&usage->total_tokens);
    }
  });
}

bool ReadFunction(Cursor& c, ToolCallDelta* call) {
  static constexpr std::string_view kNames[] = {"name", "arguments"};
  return c.ReadMembers(
      kNames, [&](size_t i) { return c.ReadString(i == 0 ? &call->name : &call->arguments); });
}

bool ReadCall(Cursor& c, ToolCallDelta* call) {
  static constexpr std::string_view kNames[] = {"index", "id", "type", "function"};
  return c.ReadMembers(kNames, [&](size_t i) {
    switch (i) {
      case 0:
        return c.ReadInt64(&call->index);
      case 1:
        return c.ReadString(&call->id);
      case 2:
        return CheckString(c);
      default:
        return ReadFunction(c, call);
    }
  });
}

// The calls of a delta; a null element counts as a call with nothing set.
bool ReadCalls(Cursor& c, std::vector<ToolCallDelta>* calls) {
  if (c.Peek() != Cursor::Kind::kArray || !c.BeginArray()) return false;
  while (c.NextElement()) {
    ToolCallDelta& call = calls->emplace_back();
    if (!c.SkipNull() && !ReadCall(c, &call)) return false;
  }
  return c.ok();
}

struct Choice {
  std::string content;
  std::string reasoning;
  std::vector<ToolCallDelta> calls;
  std::string finish;
};

bool ReadDelta(Cursor& c, Choice* choice) {
  static constexpr std::string_view kNames[] = {"role", "content", "reasoning_content",
                                                "tool_calls"};
  return c.ReadMembers(kNames, [&](size_t i) {
    switch (i) {
      case 0:
        return CheckString(c);
      case 1:
        return c.ReadString(&choice->content);
      case 2:
        return c.ReadString(&choice->reasoning);
      default:
        return ReadCalls(c, &choice->calls);
    }
  });
}

bool ReadChoice(Cursor& c, Choice* choice) {
  static constexpr std::string_view kNames[] = {"index", "finish_reason", "delta"};
  return c.ReadMembers(kNames, [&](size_t i) {
    int64_t index = 0;
    switch (i) {
      case 0:
        return c.ReadInt64(&index);
      case 1:
        return c.ReadString(&choice->finish);
      default:
        return c.Peek() == Cursor::Kind::kObject && ReadDelta(c, choice);
    }
  });
}

// Only the first choice counts; the others are checked all the same.
bool ReadChoices(Cursor& c, StreamEvent* event) {
  if (c.Peek() != Cursor::Kind::kArray || !c.BeginArray()) return false;
  for (bool first = true; c.NextElement(); first = false) {
    Choice choice;
    if (!c.SkipNull() && !ReadChoice(c, &choice)) return false;
    if (!first) continue;
    event->has_choice = true;
    event->content = std::move(choice.content);
    event->reasoning_content = std::move(choice.reasoning);
    event->tool_calls = std::move(choice.calls);
    event->finish_reason = std::move(choice.finish);
  }
  return c.ok();
}

}  // namespace

bool ReadStreamEventDirect(std::string_view payload, StreamEvent* event) {
  static constexpr std::string_view kNames[] = {"id",    "object", "created",
                                                "model", "usage",  "choices"};
  Cursor c(payload);
  if (c.Peek() != Cursor::Kind::kObject) return false;
  StreamEvent out;
  const bool read = c.ReadMembers(kNames, [&](size_t i) {
    switch (i) {
      case 2: {
        int64_t created = 0;
        return c.ReadInt64(&created);
      }
      case 4:
        return c.Peek() == Cursor::Kind::kObject && ReadUsage(c, &out.usage);
      case 5:
        return ReadChoices(c, &out);
      default:
        return CheckString(c);
    }
  });
  if (!read || !c.Finish()) return false;
  *event = std::move(out);
  return true;
}

}  // namespace engine::provider::openai
