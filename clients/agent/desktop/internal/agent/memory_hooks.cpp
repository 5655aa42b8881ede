/*
 * Prepares the text that passes between chat turns and the memory engine. Before a turn, recent
 * texts become one search query and the memories found are wrapped in a system message; afterwards
 * the newest exchange is cut out of the message list for extraction. The client at the end turns
 * each extractor question into one provider request. The helpers keep no state and work only from
 * the list they are given.
 */
#include "clients/agent/desktop/internal/agent/memory_hooks.h"

#include <algorithm>
#include <map>

#include "base/text/trim.h"
#include "base/text/truncate.h"
#include "engine/loop/agent.h"

namespace desktop::agent {

namespace {

using base::text::TrimSpace;

engine::provider::MessageRequest RequestFor(std::string_view system_prompt,
                                            std::string_view user_prompt) {
  engine::provider::MessageRequest request;
  request.system_prompt = std::string(system_prompt);
  engine::types::Message user;
  user.role = engine::types::kRoleUser;
  user.content = std::string(user_prompt);
  request.messages.push_back(std::move(user));
  return request;
}

}  // namespace

bool IsEmptyReplyReminder(std::string_view content) {
  // A reminder missed here would be taken for the user's question by BuildLastTurnInput.
  return content.starts_with(kLegacyReminderPrefix) ||
         content.starts_with(engine::loop::kEmptyReplyReminder);
}

std::string BuildRecallQuery(const std::vector<types::Message>& messages) {
  std::vector<std::string_view> texts;
  // The limit counts texts kept, not messages visited, so blank ones do not use up a place.
  for (auto it = messages.rbegin(); it != messages.rend() && texts.size() < kRecallQueryTexts;
       ++it) {
    if (it->role != types::kRoleUser && it->role != types::kRoleAssistant) continue;
    // Trimmed again because the cut can leave a space at the end. Four texts of 2000 bytes and
    // three line feeds make at most 8003 bytes.
    std::string_view text =
        TrimSpace(base::text::TruncateToBytes(TrimSpace(it->content), kRecallQueryTextBytes));
    if (!text.empty()) texts.push_back(text);
  }
  std::string query;
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    if (!query.empty()) query += '\n';
    query += *it;
  }
  return query;
}

types::Message MemoryMessage(std::string_view recalled_block) {
  types::Message m;
  m.role = types::kRoleSystem;
  m.content = "# Relevant Memories\n\n" + std::string(recalled_block) +
              "\n\nUse the above memories when answering, and update them if the user corrects "
              "anything.";
  return m;
}

memory::TurnInput BuildLastTurnInput(const std::vector<types::Message>& messages,
                                     const std::string& session_id) {
  memory::TurnInput turn;
  turn.session_id = session_id;
  turn.message_id = -1;
  size_t start = 0;
  // The index is tested and then lowered, so 0 is visited and an empty list is never read. Without
  // a user message start stays 0.
  for (size_t i = messages.size(); i-- > 0;) {
    if (messages[i].role == types::kRoleUser && !IsEmptyReplyReminder(messages[i].content)) {
      start = i;
      turn.user_text = messages[i].content;
      break;
    }
  }
  size_t answer = messages.size();
  // Stops at start, so the answer to an earlier question is never paired with the newest one.
  for (size_t i = messages.size(); i-- > start;) {
    if (messages[i].role == types::kRoleAssistant && !messages[i].content.empty()) {
      answer = i;
      turn.assistant_text = messages[i].content;
      turn.message_id = static_cast<int64_t>(i);
      break;
    }
  }
  // Without an answer the tool results are left out, though user_text is already set.
  if (answer == messages.size()) return turn;
  std::map<std::string, std::string> names;  // call id -> tool name
  for (size_t i = start; i < messages.size(); ++i) {
    if (messages[i].role != types::kRoleAssistant) continue;
    for (const types::ToolCall& c : messages[i].tool_calls) names.emplace(c.id, c.name);
  }
  // With the question at 4 and the answer at 9, only messages 4 to 8 can give results.
  for (size_t i = start; i < answer; ++i) {
    const types::Message& m = messages[i];
    if (m.role != types::kRoleTool || m.tool_call_id.empty()) continue;
    memory::ToolResult result;
    // An id that matches no call leaves tool_name empty but keeps the output.
    if (auto it = names.find(m.tool_call_id); it != names.end()) result.tool_name = it->second;
    result.output = m.content;
    turn.tool_results.push_back(std::move(result));
  }
  return turn;
}

base::Result<std::string> ProviderLLMClient::Complete(const base::Context& ctx,
                                                      std::string_view system_prompt,
                                                      std::string_view user_prompt) {
  ASSIGN_OR_RETURN(engine::provider::MessageResponse reply,
                   provider_->CreateMessage(ctx, RequestFor(system_prompt, user_prompt)));
  return std::string(TrimSpace(reply.content));
}

base::Result<std::string> ProviderLLMClient::CallTool(const base::Context& ctx,
                                                      std::string_view system_prompt,
                                                      std::string_view user_prompt,
                                                      const memory::ToolSchema& tool) {
  engine::provider::MessageRequest request = RequestFor(system_prompt, user_prompt);
  request.tools.push_back({tool.name, tool.description, tool.input_schema});
  request.tool_choice = engine::provider::kToolChoiceRequired;
  ASSIGN_OR_RETURN(engine::provider::MessageResponse reply, provider_->CreateMessage(ctx, request));
  // A call to another tool is passed over; a plain-text answer falls through to the content.
  for (const engine::provider::ToolCall& call : reply.tool_calls) {
    if (call.name == tool.name) return call.input;
  }
  return std::string(TrimSpace(reply.content));
}

}  // namespace desktop::agent
