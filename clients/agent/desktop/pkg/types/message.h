// The desktop's view of one chat message: what the page receives as JSON and
// what the session agents keep, with the three transcript facts (row number
// and provider-reported usage) that are never serialised.
//
// JSON form, keys in this order: "role", "content" (always, also when empty),
// "reasoning_content", "tool_calls", "tool_call_id", "created_at" (each left
// out when empty). A tool call is {"id", "name", "input"} with all three
// always written; "input" holds the call's JSON arguments as standard Base64
// text, or null when there are none. Reading accepts the same form: unknown
// keys are ignored, keys match exactly or else ignoring ASCII case, and JSON
// null leaves a field empty.
#ifndef CLIENTS_AGENT_DESKTOP_PKG_TYPES_MESSAGE_H_
#define CLIENTS_AGENT_DESKTOP_PKG_TYPES_MESSAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"

namespace desktop::types {

// "system", "user", "assistant" or "tool".
using Role = std::string;
inline constexpr char kRoleSystem[] = "system";
inline constexpr char kRoleUser[] = "user";
inline constexpr char kRoleAssistant[] = "assistant";
inline constexpr char kRoleTool[] = "tool";

struct ToolCall {
  std::string id;
  std::string name;
  std::string input;  // the call's raw JSON arguments; empty: none

  bool operator==(const ToolCall&) const = default;
};

struct Message {
  Role role;
  std::string content;  // user content may hold image and file marker lines
  std::string reasoning_content;
  std::vector<ToolCall> tool_calls;
  std::string tool_call_id;  // the call a tool message answers
  // Never serialised.
  int64_t db_seq = 0;        // the message's row in the transcript; 0: not stored
  int64_t usage_input = 0;   // provider-reported input tokens; 0: none
  int64_t usage_output = 0;  // provider-reported output tokens; 0: none
  std::string created_at;    // RFC 3339, seconds and zone offset; empty: unknown

  bool operator==(const Message&) const = default;
};

base::json::Value ToJson(const ToolCall& call);
base::json::Value ToJson(const Message& message);
base::json::Value ToJson(const std::vector<Message>& messages);

// Fail (kind kParse) on a value of the wrong type or an "input" that is not
// valid Base64.
base::Result<ToolCall> ToolCallFromJson(const base::json::Value& value);
base::Result<Message> MessageFromJson(const base::json::Value& value);
// JSON null gives an empty list.
base::Result<std::vector<Message>> MessagesFromJson(const base::json::Value& value);

// Compact JSON text as a standard encoder writes it ('<', '>' and '&' inside
// texts escaped).
std::string Marshal(const Message& message);
std::string Marshal(const std::vector<Message>& messages);
base::Result<Message> UnmarshalMessage(std::string_view json);
base::Result<std::vector<Message>> UnmarshalMessages(std::string_view json);

}  // namespace desktop::types

#endif  // CLIENTS_AGENT_DESKTOP_PKG_TYPES_MESSAGE_H_
