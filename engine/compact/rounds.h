// Rounds of a conversation: the unit that compaction keeps or removes whole.
// A round starts at a user message and runs to the next one, so an assistant
// message and the tool results that answer it always share a round.
#ifndef ENGINE_COMPACT_ROUNDS_H_
#define ENGINE_COMPACT_ROUNDS_H_

#include <cstdint>
#include <span>
#include <vector>

#include "engine/types/types.h"

namespace engine::compact {

// Indices into the message list without its system prefix; End exclusive.
struct Round {
  int64_t start = 0;
  int64_t end = 0;
  int64_t Len() const { return end - start; }
  bool operator==(const Round&) const = default;
};

// Cuts `messages` into rounds. System messages before the first round belong
// to none; inside a round they stay in it.
std::vector<Round> SplitRounds(std::span<const types::Message> messages);

namespace internal {

// 1 when the list starts with a system message, else 0.
int64_t SystemPrefix(std::span<const types::Message> messages);

// How many of the newest rounds stay word for word: between 1 and
// rounds - 1 when there are at least two rounds, 0 for one round, the
// keep-rounds setting for none. Limited by `keep_recent_tokens` (the round
// that reaches it still counts) and shrunk while the kept part costs more
// than `low_watermark` tokens.
int64_t KeepWindow(std::span<const types::Message> rest, const std::vector<Round>& rounds,
                   int64_t keep_rounds, int64_t keep_recent_tokens, int64_t low_watermark);

// Index of the first user message, or -1.
int64_t FirstUserMessage(std::span<const types::Message> rest);

// `value`, or `fallback` when `value` is below 1: the settings' way of
// asking for their default.
int64_t OrDefault(int64_t value, int64_t fallback);

// max_tokens * percent / 100, or 0 when max_tokens is 0 or less.
int64_t Watermark(int64_t max_tokens, int64_t percent);

int64_t CostOf(std::span<const types::Message> messages);

}  // namespace internal
}  // namespace engine::compact

#endif  // ENGINE_COMPACT_ROUNDS_H_
