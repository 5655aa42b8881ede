/*
 * Holds a conversation's messages with a token cost for each, and shortens the list when it
 * outgrows its limit. costs_ runs parallel to messages_ and cost_sum_ is its total, so a change to
 * one must be matched in the others. Methods open to callers take mu_, while the helpers ending in
 * Locked rely on the caller holding it. Limits are checked against the usage last reported, if
 * there is one, and otherwise against the estimate; the trimming paths therefore clear the
 * reported usage once they drop messages.
 */
#include "engine/types/conversation.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>

#include "base/text/utf8.h"
#include "engine/types/estimate.h"

namespace engine::types {
namespace {

// Byte offsets of the code points of `text`, each invalid byte standing alone,
// with text.size() appended.
std::vector<size_t> CodePointStarts(std::string_view text) {
  // For "aé" in UTF-8 the result is 0, 1, 3. The final entry lets callers use starts[k + 1] even
  // for the last code point; empty text gives just 0.
  std::vector<size_t> starts;
  starts.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); i += base::text::DecodeRune(text.substr(i)).size) {
    starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

// Counts every code point but the four free white-space characters as one.
bool CountsAsToken(std::string_view text, size_t start) {
  // The first byte is enough, since a multi-byte UTF-8 sequence never starts with an ASCII byte.
  return !internal::IsFreeSpace(static_cast<unsigned char>(text[start]));
}

// The longest prefix with at most `keep` counted code points.
std::string_view HeadToTokens(std::string_view text, const std::vector<size_t>& starts,
                              int64_t keep) {
  // Cuts where the first code point over the limit starts, so free space before it stays: "ab c"
  // with keep 2 gives "ab ".
  int64_t count = 0;
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    if (CountsAsToken(text, starts[k]) && ++count > keep) return text.substr(0, starts[k]);
  }
  return text;
}

// The longest suffix with at most `keep` counted code points.
std::string_view TailToTokens(std::string_view text, const std::vector<size_t>& starts,
                              int64_t keep) {
  // Walks backwards and cuts just after the first code point over the limit: "ab c" with keep 1
  // gives " c". Testing k before the decrement keeps the unsigned index from wrapping, also for
  // empty text.
  int64_t count = 0;
  for (size_t k = starts.size() - 1; k-- > 0;) {
    if (CountsAsToken(text, starts[k]) && ++count > keep) return text.substr(starts[k + 1]);
  }
  return text;
}

}  // namespace

void TruncateMessage(Message& message, int64_t soft_cap) {
  if (message.role == kRoleTool || soft_cap <= 0) return;
  int64_t estimate = EstimateTokens(message.content);
  if (estimate <= soft_cap) return;
  // Each side keeps a quarter of the cap, 25 for a cap of 100. Caps of 1 to 3 would round down to
  // 0, hence the minimum.
  int64_t keep = std::max<int64_t>(soft_cap / 4, 1);
  std::string_view content = message.content;
  std::vector<size_t> starts = CodePointStarts(content);
  std::string_view head = HeadToTokens(content, starts, keep);
  std::string_view tail = TailToTokens(content, starts, keep);
  int64_t omitted = estimate - EstimateTokens(head) - EstimateTokens(tail);
  // Head and tail are cut independently, so their estimates can add up to more than the whole; the
  // notice then shows half the estimate instead of a negative number.
  if (omitted < 0) omitted = estimate / 2;
  // head and tail point into message.content. The new string is complete before the assignment
  // replaces the old one, so they stay valid as long as they are needed.
  message.content = fmt::format("{}\n[... {} tokens omitted ...]\n{}", head, omitted, tail);
}

// Works on its own copy and gives the cost AddMessage would record under the same cap.
int64_t CappedMessageTokens(Message message, int64_t soft_cap) {
  TruncateMessage(message, soft_cap);
  return MessageTokens(message);
}

Conversation::Conversation(const Conversation& other) { *this = other; }

Conversation& Conversation::operator=(const Conversation& other) {
  // Self-assignment has to leave here, because the next line would lock the same mutex twice.
  // scoped_lock takes both without deadlock even if another thread copies the opposite way.
  if (this == &other) return *this;
  std::scoped_lock lock(mu_, other.mu_);
  messages_ = other.messages_;
  costs_ = other.costs_;
  cost_sum_ = other.cost_sum_;
  max_tokens_ = other.max_tokens_;
  current_tokens_ = other.current_tokens_;
  complete_ = other.complete_;
  per_message_soft_cap_ = other.per_message_soft_cap_;
  response_buffer_ = other.response_buffer_;
  actual_input_tokens_ = other.actual_input_tokens_;
  actual_output_tokens_ = other.actual_output_tokens_;
  usage_mark_ = other.usage_mark_;
  return *this;
}

// The cap is applied before costing, so the stored cost is that of the shortened text. Reported
// usage is left alone and does not cover the new message; TokensAfterReportedUsage supplies that
// difference.
void Conversation::AddMessage(Message message) {
  if (message.timestamp == kZeroTime) message.timestamp = std::chrono::system_clock::now();
  std::lock_guard lock(mu_);
  ApplySoftCapLocked(message);
  int64_t cost = MessageTokens(message);
  messages_.push_back(std::move(message));
  costs_.push_back(cost);
  cost_sum_ += cost;
  current_tokens_ = cost_sum_;
}

std::vector<Message> Conversation::Snapshot() const {
  std::lock_guard lock(mu_);
  return messages_;
}

std::optional<Message> Conversation::GetLastMessage() const {
  std::lock_guard lock(mu_);
  if (messages_.empty()) return std::nullopt;
  return messages_.back();
}

size_t Conversation::MessageCount() const {
  std::lock_guard lock(mu_);
  return messages_.size();
}

bool Conversation::HasSystemPrompt() const {
  std::lock_guard lock(mu_);
  return SystemOffsetLocked() == 1;
}

void Conversation::SetSystemPrompt(const std::string& text) {
  std::lock_guard lock(mu_);
  if (SystemOffsetLocked() == 1) {
    messages_[0].content = text;
  } else {
    Message system;
    system.role = kRoleSystem;
    system.content = text;
    messages_.insert(messages_.begin(), std::move(system));
  }
  RecountLocked();
}

void Conversation::ReplaceMessages(std::vector<Message> messages) {
  std::lock_guard lock(mu_);
  messages_ = std::move(messages);
  RecountLocked();
  actual_input_tokens_ = actual_output_tokens_ = 0;
}

// Returns false just for an index out of range; unchanged text counts as success. The new text is
// not cut to the soft cap.
bool Conversation::PatchMessageContent(int64_t index, const std::string& text) {
  std::lock_guard lock(mu_);
  if (index < 0 || static_cast<size_t>(index) >= messages_.size()) return false;
  Message& message = messages_[index];
  if (message.content == text) return true;
  int64_t old_cost = costs_[index];
  message.content = text;
  int64_t new_cost = MessageTokens(message);
  costs_[index] = new_cost;
  cost_sum_ += new_cost - old_cost;
  current_tokens_ = std::max<int64_t>(current_tokens_ + new_cost - old_cost, 0);
  return true;
}

void Conversation::Clear() {
  std::lock_guard lock(mu_);
  messages_.clear();
  costs_.clear();
  cost_sum_ = 0;
  current_tokens_ = 0;
  actual_input_tokens_ = actual_output_tokens_ = 0;
  complete_ = false;
}

void Conversation::MarkIncomplete() {
  std::lock_guard lock(mu_);
  complete_ = false;
}

void Conversation::SetComplete() {
  std::lock_guard lock(mu_);
  complete_ = true;
}

bool Conversation::IsComplete() const {
  std::lock_guard lock(mu_);
  return complete_;
}

void Conversation::AddActualTokens(int64_t input, int64_t output) {
  std::lock_guard lock(mu_);
  actual_input_tokens_ = input;
  actual_output_tokens_ = output;
  // Remembers how long the list was at the time of the report, which replaces earlier figures and
  // does not add to them.
  usage_mark_ = messages_.size();
}

int64_t Conversation::TokensAfterReportedUsage() const {
  std::lock_guard lock(mu_);
  if (actual_input_tokens_ + actual_output_tokens_ <= 0) return 0;
  size_t from = std::min(usage_mark_, messages_.size());
  // With four messages at the report, index 4 is the reply if an assistant wrote it. Its tokens
  // are already in the reported output, so counting starts at 5.
  if (from < messages_.size() && messages_[from].role == kRoleAssistant) ++from;
  int64_t sum = 0;
  for (size_t i = from; i < messages_.size(); ++i) sum += costs_[i];
  return sum;
}

std::pair<int64_t, int64_t> Conversation::GetActualTokens() const {
  std::lock_guard lock(mu_);
  return {actual_input_tokens_, actual_output_tokens_};
}

void Conversation::ResetActualTokens() {
  std::lock_guard lock(mu_);
  actual_input_tokens_ = actual_output_tokens_ = 0;
}

int64_t Conversation::GetTotalTokens() const {
  std::lock_guard lock(mu_);
  return TotalLocked();
}

bool Conversation::IsTokenAboveThreshold(int64_t percent) const {
  std::lock_guard lock(mu_);
  if (max_tokens_ <= 0) return false;
  // At 80 percent of 1000 the total must exceed 800; exactly 800 is not above.
  return percent * max_tokens_ / 100 < TotalLocked();
}

void Conversation::TrimToBudget(int64_t budget) {
  std::lock_guard lock(mu_);
  if (max_tokens_ <= 0) return;
  int64_t limit = max_tokens_;
  if (budget > 0 && budget <= max_tokens_) limit = budget;
  if (TotalLocked() <= limit) return;
  const size_t s = SystemOffsetLocked();
  while (TotalLocked() > limit && messages_.size() > s + 2) {
    // Looks for the next user message after the oldest one, so that a whole turn goes at once:
    // user, assistant, user, assistant loses its first two.
    size_t user = messages_.size();
    for (size_t i = s + 1; i < messages_.size(); ++i) {
      if (messages_[i].role == kRoleUser) {
        user = i;
        break;
      }
    }
    if (user < messages_.size() - 1) {
      EraseLocked(s, user);
    } else {
      // No later turn can be kept whole, so the oldest message goes alone, followed by the tool
      // results now in front, whose call is gone.
      EraseLocked(s, s + 1);
      while (messages_.size() > s + 1 && messages_[s].role == kRoleTool) EraseLocked(s, s + 1);
    }
    // EraseLocked leaves current_tokens_ alone, hence the recount. The reported usage described
    // the longer list; if it stayed, the total would never fall and the loop would keep erasing.
    RecountLocked();
    actual_input_tokens_ = actual_output_tokens_ = 0;
  }
}

void Conversation::AutoCompact() {
  std::lock_guard lock(mu_);
  const size_t s = SystemOffsetLocked();
  // With a maximum of 1000 nothing happens up to 600, while shortening and removing need more than
  // 800.
  if (max_tokens_ <= 0 || TotalLocked() <= max_tokens_ * 6 / 10 || messages_.size() <= s + 1) {
    return;
  }
  const int64_t high = max_tokens_ * 8 / 10;
  if (TotalLocked() > high) {
    for (size_t i = s + 2; i + 2 < messages_.size(); ++i) {
      if (per_message_soft_cap_ > 0 && costs_[i] > per_message_soft_cap_) {
        TruncateMessage(messages_[i], per_message_soft_cap_);
      }
    }
    RecountLocked();
  }
  if (TotalLocked() <= max_tokens_ * 6 / 10) return;

  // Removes whole exchanges: an assistant message goes with the tool results
  // that answer it, so no call is left without its result or the reverse.
  auto group_of = [&](size_t i) -> std::pair<size_t, size_t> {
    size_t first = i;
    if (messages_[i].role == kRoleTool) {
      while (first > 0 && messages_[first].role == kRoleTool) --first;
      if (messages_[first].role != kRoleAssistant || messages_[first].tool_calls.empty()) {
        return {i, i + 1};  // an orphan result stands alone
      }
    }
    size_t last = first + 1;
    if (messages_[first].role == kRoleAssistant && !messages_[first].tool_calls.empty()) {
      while (last < messages_.size() && messages_[last].role == kRoleTool) ++last;
    }
    return {first, last};
  };

  while (TotalLocked() > high && messages_.size() > s + 4) {
    // The first two messages after the system prompt and the last two are protected. With a prompt
    // and eight messages in all, indexes 3 to 5 are candidates.
    const size_t lo = s + 2, hi = messages_.size() - 2;
    std::optional<std::pair<size_t, size_t>> victim;
    int64_t victim_cost = -1;
    for (size_t i = lo; i < hi; ++i) {
      auto [first, last] = group_of(i);
      // A group that reaches into a protected end is skipped whole, as removing part of it would
      // separate a call from its result.
      if (first < lo || last > hi) continue;
      // The costliest single message picks the group, not the group's total; on a tie the earliest
      // wins.
      if (costs_[i] > victim_cost) {
        victim_cost = costs_[i];
        victim = {first, last};
      }
    }
    if (!victim) break;
    int64_t removed = 0;
    for (size_t k = victim->first; k < victim->second; ++k) removed += costs_[k];
    EraseLocked(victim->first, victim->second);
    // Lowers the estimate by hand so that the loop condition sees the removal, since EraseLocked
    // adjusts only cost_sum_.
    current_tokens_ = std::max<int64_t>(current_tokens_ - removed, 0);
    actual_input_tokens_ = actual_output_tokens_ = 0;
  }
  actual_input_tokens_ = actual_output_tokens_ = 0;
  RecountLocked();
  Message notice;
  notice.role = kRoleSystem;
  notice.content = kCompactedNotice;
  // The position exists: the list had at least s + 2 messages on entry, and removal spares the
  // protected ones.
  InsertLocked(s + 2, std::move(notice));
  RecountLocked();
}

int64_t Conversation::max_tokens() const {
  std::lock_guard lock(mu_);
  return max_tokens_;
}
void Conversation::set_max_tokens(int64_t v) {
  std::lock_guard lock(mu_);
  max_tokens_ = v;
}
int64_t Conversation::per_message_soft_cap() const {
  std::lock_guard lock(mu_);
  return per_message_soft_cap_;
}
void Conversation::set_per_message_soft_cap(int64_t v) {
  std::lock_guard lock(mu_);
  per_message_soft_cap_ = v;
}
int64_t Conversation::response_buffer() const {
  std::lock_guard lock(mu_);
  return response_buffer_;
}
void Conversation::set_response_buffer(int64_t v) {
  std::lock_guard lock(mu_);
  response_buffer_ = v;
}
int64_t Conversation::current_tokens() const {
  std::lock_guard lock(mu_);
  return current_tokens_;
}

// Reported usage replaces the estimate entirely: 900 in and 100 out give 1000 even when the
// estimate is 700.
int64_t Conversation::TotalLocked() const {
  int64_t actual = actual_input_tokens_ + actual_output_tokens_;
  return actual > 0 ? actual : current_tokens_;
}

void Conversation::RecountLocked() {
  costs_.resize(messages_.size());
  cost_sum_ = 0;
  for (size_t i = 0; i < messages_.size(); ++i) {
    costs_[i] = MessageTokens(messages_[i]);
    cost_sum_ += costs_[i];
  }
  current_tokens_ = cost_sum_;
}

void Conversation::ApplySoftCapLocked(Message& message) const {
  TruncateMessage(message, per_message_soft_cap_);
}

void Conversation::EraseLocked(size_t from, size_t to) {
  // Erases from up to but not including to. The costs must be subtracted while they are still
  // there.
  for (size_t k = from; k < to; ++k) cost_sum_ -= costs_[k];
  messages_.erase(messages_.begin() + from, messages_.begin() + to);
  costs_.erase(costs_.begin() + from, costs_.begin() + to);
}

void Conversation::InsertLocked(size_t at, Message message) {
  // Costed first, because the next line moves the message away.
  int64_t cost = MessageTokens(message);
  messages_.insert(messages_.begin() + at, std::move(message));
  costs_.insert(costs_.begin() + at, cost);
  cost_sum_ += cost;
}

// Doubles as the index of the first message after the prompt. System messages further back, such
// as the compaction notice, do not count.
size_t Conversation::SystemOffsetLocked() const {
  return !messages_.empty() && messages_[0].role == kRoleSystem ? 1 : 0;
}

}  // namespace engine::types
