// Conversation compaction: keeping a long conversation inside the model's
// context window by replacing its oldest rounds with a summary (Summarize) or
// a short removal notice (Trim); Combo tries one and falls back to the other.
//
// Strategies hold only their settings: one value may serve any number of
// conversations. Compact must run on the thread that owns the conversation.
#ifndef ENGINE_COMPACT_STRATEGY_H_
#define ENGINE_COMPACT_STRATEGY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "engine/types/conversation.h"
#include "engine/types/types.h"

namespace engine::compact {

// One applied compaction, in terms of the message list as it was before it.
// The empty Result (all fields zero) means nothing was done or nothing can be
// anchored. Whenever a strategy returns a non-empty Result, the new list is
// exactly: the kept prefix, one message with `summary`, and the messages from
// `kept_from_index` on.
struct Result {
  // Full content of the message that now stands for the removed rounds.
  std::string summary;
  types::Role summary_role;  // always "user" when set
  // Index of the first message kept word for word after the summary message.
  int64_t kept_from_index = 0;
  // Indices of the messages kept in front of the summary message, ascending:
  // 0 for a system message, then the first user message when it lay inside
  // the removed part.
  std::vector<int64_t> kept_prefix_indices;
  // The result may be recorded against the stored history.
  bool anchorable = false;
  int64_t pre_len = 0;  // messages before compaction

  bool empty() const { return *this == Result{}; }
  bool operator==(const Result&) const = default;
};

class Strategy {
 public:
  virtual ~Strategy() = default;
  // Rewrites `conv` (nullptr: nothing happens) and describes what it did.
  virtual base::Result<Result> Compact(const base::Context& ctx, types::Conversation* conv) = 0;
  virtual bool ShouldCompact(const types::Conversation* conv) const = 0;
};

// Writes the summary of a transcript.
class Summarizer {
 public:
  virtual ~Summarizer() = default;
  virtual base::Result<std::string> Summarize(const base::Context& ctx,
                                              const std::string& text) = 0;
};

inline constexpr int64_t kDefaultLowWatermarkPercent = 60;
inline constexpr int64_t kDefaultHighWatermarkPercent = 80;
inline constexpr int64_t kDefaultKeepRounds = 6;
inline constexpr int64_t kDefaultKeepRecentTokens = 20000;

// The low watermark percentage the budget check compares with: 60 for no
// strategy or an unknown one; a Trim's or Summarize's own (60 when below 1);
// for a Combo the smallest among its members (60 when it has none).
int64_t LowWatermarkPercent(const Strategy* strategy);

}  // namespace engine::compact

#endif  // ENGINE_COMPACT_STRATEGY_H_
