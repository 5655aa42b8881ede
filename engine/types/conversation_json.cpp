// Conversation::ToJSON: an indented dump of the exported fields for debugging.
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text/rfc3339.h"
#include "engine/types/conversation.h"

namespace engine::types {
namespace {

using base::json::Value;

// An empty string is how the message model marks an absent raw field, so it becomes JSON null.
// Other text goes to Value::Raw as it is, because the model keeps the bytes as they came and
// AddMessage does not look into them.
base::Result<Value> RawOrNull(const std::string& raw) {
  if (raw.empty()) return Value();
  return Value::Raw(raw);
}

// kZeroTime is the clock's epoch, so a message really stamped at that instant is also written as
// year 1.
std::string TimeText(Time t) {
  // The zero time is written the way the standard encoder writes its zero time.
  if (t == kZeroTime) return "0001-01-01T00:00:00Z";
  return base::text::FormatRfc3339Local(std::chrono::time_point_cast<std::chrono::nanoseconds>(t),
                                        /*fraction=*/true);
}

base::Result<Value> MessageValue(const Message& m) {
  // PushBack turns the null value into an array on the first call, so no separate emptiness check
  // is needed.
  Value calls;  // null when there are none
  for (const ToolCall& c : m.tool_calls) {
    ASSIGN_OR_RETURN(Value input, RawOrNull(c.input));
    calls.PushBack(
        Value::MakeObject({{"ID", c.id}, {"Name", c.name}, {"Input", std::move(input)}}));
  }
  ASSIGN_OR_RETURN(Value available, RawOrNull(m.available_tools));
  return Value::MakeObject({{"Role", m.role},
                            {"Content", m.content},
                            {"ReasoningContent", m.reasoning_content},
                            {"ToolCalls", std::move(calls)},
                            {"ToolCallID", m.tool_call_id},
                            {"AvailableTools", std::move(available)},
                            {"ToolChoice", m.tool_choice},
                            {"Timestamp", TimeText(m.timestamp)}});
}

}  // namespace

base::Result<std::string> Conversation::ToJSON() const {
  // The lock is held for the whole build, so the messages and the counters written beside them
  // belong to the same moment.
  std::lock_guard lock(mu_);
  Value messages;
  for (const Message& m : messages_) {
    // One message that cannot be converted ends the whole dump with an error; there is no partial
    // output.
    ASSIGN_OR_RETURN(Value v, MessageValue(m), "json: error calling MarshalJSON");
    messages.PushBack(std::move(v));
  }
  // Reported usage and per-message costs are left out on purpose of the field list; CurrentTokens
  // is the running estimate.
  Value root = Value::MakeObject({{"Messages", std::move(messages)},
                                  {"MaxTokens", max_tokens_},
                                  {"CurrentTokens", current_tokens_},
                                  {"Complete", complete_},
                                  {"PerMessageSoftCap", per_message_soft_cap_},
                                  {"ResponseBuffer", response_buffer_}});
  return base::json::Write(root, base::json::kIndented);
}

}  // namespace engine::types
