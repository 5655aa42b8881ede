// The engine's message model: roles, messages and the tool calls they carry.
//
// Messages have no wire or storage form of their own: the model clients and
// the transcript store convert them. Raw JSON fields hold the bytes as they
// came (empty means absent).
#ifndef ENGINE_TYPES_TYPES_H_
#define ENGINE_TYPES_TYPES_H_

#include <chrono>
#include <string>
#include <vector>

namespace engine::types {

using Role = std::string;
inline constexpr char kRoleSystem[] = "system";
inline constexpr char kRoleUser[] = "user";
inline constexpr char kRoleAssistant[] = "assistant";
inline constexpr char kRoleTool[] = "tool";

using Time = std::chrono::system_clock::time_point;
// The zero time: "not set".
inline constexpr Time kZeroTime{};

// One call of a tool requested by the model.
struct ToolCall {
  std::string id;
  std::string name;
  std::string input;  // the arguments as a JSON document, unchanged from the reply

  ToolCall Clone() const { return *this; }
  bool operator==(const ToolCall&) const = default;
};

// One conversation entry.
struct Message {
  Role role;
  std::string content;
  std::string reasoning_content;  // assistant reasoning, empty otherwise
  std::vector<ToolCall> tool_calls;
  std::string tool_call_id;     // for a "tool" message: the call it answers
  std::string available_tools;  // raw JSON: tools offered in the round (task-store copy only)
  std::string tool_choice;      // tool choice of that round, likewise
  Time timestamp = kZeroTime;

  bool operator==(const Message&) const = default;
};

}  // namespace engine::types

#endif  // ENGINE_TYPES_TYPES_H_
