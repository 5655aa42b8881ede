// One agent's chat as the desktop keeps it: the messages, whether the run
// completed, the system prompt, and an on-add hook through which every newly
// added message reaches the transcript store.
//
// A Conversation has no lock: its owner guards it when one thread reads it
// while another adds to it. The hook runs on the thread that adds.
#ifndef CLIENTS_AGENT_DESKTOP_PKG_TYPES_CONVERSATION_H_
#define CLIENTS_AGENT_DESKTOP_PKG_TYPES_CONVERSATION_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clients/agent/desktop/pkg/types/message.h"

namespace desktop::types {

// Receives its own copy of one added message.
using MessageHandler = std::function<void(Message)>;

// TrimToMaxTokens keeps at most this many messages.
inline constexpr size_t kMaxKeptMessages = 50;

class Conversation {
 public:
  Conversation() = default;

  // Appends the message, then calls the hook (when set) with a copy of it
  // before returning.
  void AddMessage(Message message);
  // Puts the message before the last one (appends to an empty list), then
  // calls the hook with a copy.
  void InsertBeforeLast(Message message);
  // The list becomes the conversation; the hook is not called.
  void ReplaceMessages(std::vector<Message> messages);

  void SetOnAddMessage(MessageHandler handler) { on_add_message_ = std::move(handler); }
  // Empty when none is set.
  const MessageHandler& GetOnAddMessage() const { return on_add_message_; }

  // The live list.
  std::vector<Message>& GetMessages() { return messages_; }
  const std::vector<Message>& GetMessages() const { return messages_; }
  std::optional<Message> GetLastMessage() const;

  void SetComplete() { complete_ = true; }
  void MarkIncomplete() { complete_ = false; }
  bool IsComplete() const { return complete_; }

  // No messages and not complete; the prompt and the hook stay.
  void Clear();

  // Stored only; the message list is not touched.
  void SetSystemPrompt(std::string prompt) { system_prompt_ = std::move(prompt); }
  const std::string& GetSystemPrompt() const { return system_prompt_; }

  // While more than 50 messages remain, removes the first "user" message
  // together with everything after it up to the next "user" message (or the
  // end). Stops when no "user" message is left.
  void TrimToMaxTokens();

 private:
  void Notify(const Message& message) const;

  std::vector<Message> messages_;
  bool complete_ = false;
  std::string system_prompt_;
  MessageHandler on_add_message_;
};

// No messages, not complete, no prompt, no hook.
inline Conversation NewConversation() { return Conversation(); }

}  // namespace desktop::types

#endif  // CLIENTS_AGENT_DESKTOP_PKG_TYPES_CONVERSATION_H_
