// Trim: removes the oldest rounds and leaves a short notice in their place;
// when the conversation is still above the high watermark afterwards, it is
// cut to its whole context window. Never fails.
#ifndef ENGINE_COMPACT_TRIM_H_
#define ENGINE_COMPACT_TRIM_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/compact/strategy.h"

namespace engine::compact {

// Values below 1 mean the default.
struct TrimOptions {
  int64_t low_watermark_percent = 0;   // default 60
  int64_t high_watermark_percent = 0;  // default 80
  int64_t keep_rounds = 0;             // default 6
  int64_t keep_recent_tokens = 0;      // default 20000
};

class Trim : public Strategy {
 public:
  explicit Trim(TrimOptions options = {}) : options_(options) {}

  base::Result<Result> Compact(const base::Context& ctx, types::Conversation* conv) override;
  bool ShouldCompact(const types::Conversation* conv) const override;

  const TrimOptions& options() const { return options_; }
  int64_t LowWatermarkPercent() const;
  int64_t HighWatermarkPercent() const;

 private:
  struct Plan {
    std::vector<types::Message> messages;
    Result result;  // without pre_len and anchorable
    int64_t removed_rounds = 0;
    int64_t removed_messages = 0;
    int64_t projected = 0;
  };
  // The rounds to drop, when dropping them lowers the estimate.
  std::optional<Plan> PlanDrop(const types::Conversation& conv) const;

  TrimOptions options_;
};

}  // namespace engine::compact

#endif  // ENGINE_COMPACT_TRIM_H_
