/*
 * Copies messages field by field between the desktop and engine types. The list functions call the
 * single-message ones in order, so each direction has one place that decides what is kept.
 */
#include "clients/agent/desktop/internal/agent/convert.h"

#include <chrono>

#include "base/text/rfc3339.h"

namespace desktop::agent {

// Fields not assigned here keep the engine type's defaults, so a new field that must survive has
// to be added by hand in both directions.
engine::types::Message ToOrvaneMessage(const types::Message& m) {
  engine::types::Message out;
  out.role = m.role;
  out.content = m.content;
  out.reasoning_content = m.reasoning_content;
  out.tool_call_id = m.tool_call_id;
  out.tool_calls.reserve(m.tool_calls.size());
  for (const types::ToolCall& c : m.tool_calls) out.tool_calls.push_back({c.id, c.name, c.input});
  return out;
}

types::Message FromOrvaneMessage(const engine::types::Message& m) {
  types::Message out;
  out.role = m.role;
  out.content = m.content;
  out.reasoning_content = m.reasoning_content;
  out.tool_call_id = m.tool_call_id;
  out.tool_calls.reserve(m.tool_calls.size());
  for (const engine::types::ToolCall& c : m.tool_calls) {
    out.tool_calls.push_back({c.id, c.name, c.input});
  }
  // The zero time means "not set"; without this test it would be written out as a real date.
  if (m.timestamp != engine::types::kZeroTime) {
    // The formatter is handed nanoseconds, so the engine's time is cast to that precision first.
    out.created_at = base::text::FormatRfc3339Local(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(m.timestamp));
  }
  return out;
}

std::vector<engine::types::Message> ToOrvaneMessages(const std::vector<types::Message>& messages) {
  std::vector<engine::types::Message> out;
  out.reserve(messages.size());
  for (const types::Message& m : messages) out.push_back(ToOrvaneMessage(m));
  return out;
}

std::vector<types::Message> FromOrvaneMessages(
    const std::vector<engine::types::Message>& messages) {
  std::vector<types::Message> out;
  out.reserve(messages.size());
  for (const engine::types::Message& m : messages) out.push_back(FromOrvaneMessage(m));
  return out;
}

types::ToolCall FromProviderToolCall(const engine::provider::ToolCall& call) {
  return {call.id, call.name, call.input};
}

}  // namespace desktop::agent
