// How a session agent ties the memory engine into its turns: the recall
// query and system message before a turn, the newest finished exchange handed
// to the memory worker, and the model client the extractor asks.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_MEMORY_HOOKS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_MEMORY_HOOKS_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clients/agent/desktop/internal/memory/engine/turn_input.h"
#include "clients/agent/desktop/internal/memory/extraction/memory_agent.h"
#include "clients/agent/desktop/pkg/types/message.h"
#include "engine/provider/provider.h"

namespace desktop::agent {

// Recall: how many texts make the query, and the bytes of recalled block.
inline constexpr size_t kRecallQueryTexts = 4;
// Bytes taken from the start of each text: a long paste would otherwise make
// a full-text search of thousands of terms that holds the turn for minutes.
inline constexpr size_t kRecallQueryTextBytes = 2000;
inline constexpr int kRecallBudget = 2000;
// The memory agent of every session agent.
inline constexpr int kMemoryMaxOps = 10;
inline constexpr double kMemoryMinConfidence = 0.7;

// The reminder the engine adds after an empty reply, and the prefix an
// earlier engine used for it; such messages are the engine's, not the user's.
inline constexpr std::string_view kLegacyReminderPrefix = "[ERROR] You did not use a tool";
bool IsEmptyReplyReminder(std::string_view content);

// The last four non-blank user and assistant texts, trimmed, oldest first,
// joined by line feeds. System and tool messages never count.
std::string BuildRecallQuery(const std::vector<types::Message>& messages);

// The system message that carries recalled memories.
types::Message MemoryMessage(std::string_view recalled_block);

// The newest exchange of `messages`: from the last user message that is not
// an engine reminder to the last non-empty assistant text after it, with the
// tool results in between named after their calls. `message_id` is that
// assistant message's index, -1 when there is none.
memory::TurnInput BuildLastTurnInput(const std::vector<types::Message>& messages,
                                     const std::string& session_id);

// The extractor's model client over a chat provider: Complete sends one
// non-streamed request; CallTool offers exactly one tool with the tool choice
// "required".
class ProviderLLMClient : public memory::MemoryLLMClient, public memory::ToolCaller {
 public:
  explicit ProviderLLMClient(std::shared_ptr<engine::provider::Provider> provider)
      : provider_(std::move(provider)) {}

  // The reply trimmed; the provider's error unchanged.
  base::Result<std::string> Complete(const base::Context& ctx, std::string_view system_prompt,
                                     std::string_view user_prompt) override;
  // The input of the first returned call of the tool, else the reply trimmed.
  base::Result<std::string> CallTool(const base::Context& ctx, std::string_view system_prompt,
                                     std::string_view user_prompt,
                                     const memory::ToolSchema& tool) override;

 private:
  const std::shared_ptr<engine::provider::Provider> provider_;
};

}  // namespace desktop::agent

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_MEMORY_HOOKS_H_
