#include "clients/agent/desktop/pkg/types/conversation.h"

#include <algorithm>

namespace desktop::types {

void Conversation::Notify(const Message& message) const {
  // A copy, so the hook may keep it or add to the conversation itself without
  // holding a reference into the list.
  if (on_add_message_) on_add_message_(message);
}

void Conversation::AddMessage(Message message) {
  messages_.push_back(std::move(message));
  Notify(messages_.back());
}

void Conversation::InsertBeforeLast(Message message) {
  if (messages_.empty()) {
    messages_.push_back(std::move(message));
    Notify(messages_.back());
    return;
  }
  auto it = messages_.insert(messages_.end() - 1, std::move(message));
  Notify(*it);
}

void Conversation::ReplaceMessages(std::vector<Message> messages) {
  messages_ = std::move(messages);
}

std::optional<Message> Conversation::GetLastMessage() const {
  if (messages_.empty()) return std::nullopt;
  return messages_.back();
}

void Conversation::Clear() {
  messages_.clear();
  complete_ = false;
}

void Conversation::TrimToMaxTokens() {
  auto is_user = [](const Message& m) { return m.role == kRoleUser; };
  while (messages_.size() > kMaxKeptMessages) {
    auto first = std::find_if(messages_.begin(), messages_.end(), is_user);
    if (first == messages_.end()) return;
    auto next = std::find_if(first + 1, messages_.end(), is_user);
    messages_.erase(first, next);
  }
}

}  // namespace desktop::types
