/*
 * Cuts a message list into rounds and works out how many of the newest ones survive compaction.
 * Round indices count from the start of the span that was split, so the same span has to be passed
 * on when the window is costed. A token limit of zero or less switches its step off.
 */
#include "engine/compact/rounds.h"

#include <algorithm>

#include "engine/types/estimate.h"

namespace engine::compact {

std::vector<Round> SplitRounds(std::span<const types::Message> messages) {
  std::vector<Round> rounds;
  bool open = false;
  int64_t start = 0;
  for (int64_t i = 0; i < static_cast<int64_t>(messages.size()); ++i) {
    const types::Role& role = messages[i].role;
    // The first message that is not a system message opens a round, whatever its role, so a
    // leading assistant message is not lost.
    if (!open) {
      if (role == types::kRoleSystem) continue;
      open = true;
      start = i;
    } else if (role == types::kRoleUser) {
      rounds.push_back({start, i});
      start = i;
    }
  }
  if (open) rounds.push_back({start, static_cast<int64_t>(messages.size())});
  return rounds;
}

namespace internal {

int64_t SystemPrefix(std::span<const types::Message> messages) {
  return !messages.empty() && messages.front().role == types::kRoleSystem ? 1 : 0;
}

int64_t CostOf(std::span<const types::Message> messages) {
  int64_t sum = 0;
  for (const types::Message& m : messages) sum += types::MessageTokens(m);
  return sum;
}

int64_t KeepWindow(std::span<const types::Message> rest, const std::vector<Round>& rounds,
                   int64_t keep_rounds, int64_t keep_recent_tokens, int64_t low_watermark) {
  const int64_t n = static_cast<int64_t>(rounds.size());
  if (n == 0) return keep_rounds;
  if (n == 1) return 0;
  int64_t keep = std::max<int64_t>(std::min(keep_rounds, n - 1), 1);
  if (keep_recent_tokens > 0) {
    int64_t sum = 0;
    int64_t walked = 0;
    // Stopping at n - 1 leaves one round to remove. With ten rounds of 100 tokens, a limit of 201
    // sums 100, 200, 300 and stops after three.
    for (int64_t i = n - 1; i >= 0 && walked < n - 1; --i) {
      ++walked;
      sum += CostOf(rest.subspan(rounds[i].start, rounds[i].Len()));
      if (sum >= keep_recent_tokens) break;
    }
    keep = std::min(keep, walked);
  }
  // Gives up the oldest kept round until the rest fits: six rounds of 100 under a mark of 399 cost
  // 600, 500, 400, then 300, so three stay.
  while (keep > 1 && low_watermark > 0) {
    int64_t from = rounds[n - keep].start;
    if (CostOf(rest.subspan(from)) > low_watermark) {
      --keep;
    } else {
      break;
    }
  }
  return keep;
}

int64_t FirstUserMessage(std::span<const types::Message> rest) {
  for (int64_t i = 0; i < static_cast<int64_t>(rest.size()); ++i) {
    if (rest[i].role == types::kRoleUser) return i;
  }
  return -1;
}

int64_t OrDefault(int64_t value, int64_t fallback) { return value < 1 ? fallback : value; }

int64_t Watermark(int64_t max_tokens, int64_t percent) {
  return max_tokens > 0 ? max_tokens * percent / 100 : 0;
}

}  // namespace internal
}  // namespace engine::compact
