// One finished exchange of a chat (the user's message, the assistant's final
// reply and the tool calls in between), as it is handed to memory extraction
// and to the rule-based consolidator.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_ENGINE_TURN_INPUT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_ENGINE_TURN_INPUT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace desktop::memory {

struct ToolResult {
  std::string tool_name;
  std::string input;   // the call's arguments
  std::string output;  // the result text
  std::string error;   // empty on success
};

struct TurnInput {
  std::string session_id;
  // The position of the exchange's assistant message in the conversation;
  // with the session id it identifies the exchange.
  int64_t message_id = 0;
  std::string user_text;
  std::string assistant_text;
  std::vector<ToolResult> tool_results;  // in call order
};

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_ENGINE_TURN_INPUT_H_
