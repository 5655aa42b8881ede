// Summarize: replaces the oldest rounds with a summary that a model writes.
// The list becomes [system message, first user message when it was removed,
// one user message with the summary notice and summary, newest rounds].
#ifndef ENGINE_COMPACT_SUMMARIZE_H_
#define ENGINE_COMPACT_SUMMARIZE_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/compact/strategy.h"

namespace engine::compact {

// Values below 1 (for the time-out: 0 or below) mean the default.
struct SummarizeOptions {
  // Writes the summary; without it the strategy never asks to compact.
  std::shared_ptr<Summarizer> summarizer;
  std::string prompt;                    // used when not blank; else the built-in prompt
  int64_t keep_rounds = 0;               // default 6
  int64_t keep_recent_tokens = 0;        // default 20000
  int64_t low_watermark_percent = 0;     // default 60
  int64_t high_watermark_percent = 0;    // carried; this strategy does not consult it
  std::chrono::milliseconds timeout{0};  // one summariser call; default 120 s
  int64_t max_summary_tokens = 0;        // default 2000
  int64_t max_transcript_tokens = 0;     // default 24000
};

inline constexpr std::chrono::seconds kDefaultSummarizeTimeout{120};
inline constexpr int64_t kDefaultMaxSummaryTokens = 2000;
inline constexpr int64_t kDefaultMaxTranscriptTokens = 24000;

class Summarize : public Strategy {
 public:
  explicit Summarize(SummarizeOptions options) : options_(std::move(options)) {}

  // Fails with "compact: no summarizer configured", "compact: summarizer
  // failed: ..." or "compact: summarizer returned an empty summary"; the
  // conversation is then unchanged. The total is not compared with any
  // watermark here.
  base::Result<Result> Compact(const base::Context& ctx, types::Conversation* conv) override;
  bool ShouldCompact(const types::Conversation* conv) const override;

  const SummarizeOptions& options() const { return options_; }
  int64_t LowWatermarkPercent() const;

 private:
  base::Result<std::string> Summary(const base::Context& ctx,
                                    std::span<const types::Message> messages) const;

  SummarizeOptions options_;
};

}  // namespace engine::compact

#endif  // ENGINE_COMPACT_SUMMARIZE_H_
