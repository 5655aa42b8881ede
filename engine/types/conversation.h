// A conversation: the message list with its token bookkeeping.
//
// The owning agent's thread changes the conversation; other threads read it
// through Snapshot() and the reported-usage accessors, which take the lock.
// Each message's cost is kept beside it, so an append costs one estimate.
#ifndef ENGINE_TYPES_CONVERSATION_H_
#define ENGINE_TYPES_CONVERSATION_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error/error.h"
#include "engine/types/types.h"

namespace engine::types {

inline constexpr int64_t kDefaultMaxTokens = 128000;
inline constexpr int64_t kDefaultPerMessageSoftCap = 6000;
inline constexpr int64_t kDefaultResponseBuffer = 8192;
inline constexpr char kCompactedNotice[] =
    "[Context compacted: older messages were summarized or removed to fit token budget. "
    "Original task context preserved.]";

class Conversation {
 public:
  Conversation() = default;
  Conversation(const Conversation& other);
  Conversation& operator=(const Conversation& other);

  // Stamps a zero time with now, applies the soft cap and appends.
  void AddMessage(Message message);

  // The live list, for the owning thread only. Other threads use Snapshot().
  const std::vector<Message>& GetMessages() const { return messages_; }
  std::vector<Message> Snapshot() const;
  std::optional<Message> GetLastMessage() const;
  size_t MessageCount() const;

  bool HasSystemPrompt() const;
  void SetSystemPrompt(const std::string& text);
  void ReplaceMessages(std::vector<Message> messages);
  bool PatchMessageContent(int64_t index, const std::string& text);
  void Clear();

  void MarkIncomplete();
  void SetComplete();
  bool IsComplete() const;

  // Overwrites the provider-reported usage of the latest request.
  void AddActualTokens(int64_t input, int64_t output);
  std::pair<int64_t, int64_t> GetActualTokens() const;
  void ResetActualTokens();

  // The reported usage when present, else the running estimate.
  int64_t GetTotalTokens() const;
  // The estimated cost of the messages added after the latest reported usage,
  // leaving out the reply that the report itself covers; 0 without a report.
  int64_t TokensAfterReportedUsage() const;
  bool IsTokenAboveThreshold(int64_t percent) const;

  // Drops the oldest rounds until the total fits `budget` (or max_tokens when
  // the budget is 0 or above it). The system prompt stays.
  void TrimToBudget(int64_t budget);
  void TrimToMaxTokens() { TrimToBudget(0); }
  // The built-in compaction used when no strategy is configured.
  void AutoCompact();

  // Indented JSON of the exported fields (debugging aid).
  base::Result<std::string> ToJSON() const;

  int64_t max_tokens() const;
  void set_max_tokens(int64_t v);
  int64_t per_message_soft_cap() const;
  void set_per_message_soft_cap(int64_t v);
  int64_t response_buffer() const;
  void set_response_buffer(int64_t v);
  int64_t current_tokens() const;

 private:
  int64_t TotalLocked() const;
  void RecountLocked();
  void ApplySoftCapLocked(Message& message) const;
  void EraseLocked(size_t from, size_t to);
  void InsertLocked(size_t at, Message message);
  size_t SystemOffsetLocked() const;

  // Guards every field below.
  mutable std::mutex mu_;
  std::vector<Message> messages_;
  std::vector<int64_t> costs_;  // MessageTokens of each message, same indexes
  int64_t cost_sum_ = 0;        // sum of costs_
  int64_t max_tokens_ = kDefaultMaxTokens;
  int64_t current_tokens_ = 0;
  bool complete_ = false;
  int64_t per_message_soft_cap_ = kDefaultPerMessageSoftCap;
  int64_t response_buffer_ = kDefaultResponseBuffer;
  int64_t actual_input_tokens_ = 0;
  int64_t actual_output_tokens_ = 0;
  size_t usage_mark_ = 0;  // message count when the usage was reported
};

// A new conversation with the default window, soft cap and response buffer.
inline Conversation NewConversation() { return Conversation(); }

// Shortens content above the soft cap to its head and tail around an
// "[... N tokens omitted ...]" notice; tool messages are never shortened.
void TruncateMessage(Message& message, int64_t soft_cap);

// MessageTokens of the message as a conversation with that soft cap keeps it
// (stored histories hold the user's messages whole).
int64_t CappedMessageTokens(Message message, int64_t soft_cap = kDefaultPerMessageSoftCap);

}  // namespace engine::types

#endif  // ENGINE_TYPES_CONVERSATION_H_
