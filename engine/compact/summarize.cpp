/*
 * Replaces the oldest rounds of a conversation with a summary obtained from the configured
 * summarizer. The messages after the system prefix are split into rounds, and the keep window
 * decides how many of the newest stay. Compact passes the rest through Summary, which renders,
 * calls and shortens, and then builds the new list. The conversation is written in one step at the
 * end, so an earlier failure leaves it as it was. ShouldCompact computes the same window without
 * calling the summarizer, so both must use the same settings.
 */
#include "engine/compact/summarize.h"

#include "base/log/log.h"
#include "base/text/trim.h"
#include "engine/compact/rounds.h"
#include "engine/compact/texts.h"
#include "engine/compact/transcript.h"
#include "engine/types/estimate.h"

namespace engine::compact {

int64_t Summarize::LowWatermarkPercent() const {
  return internal::OrDefault(options_.low_watermark_percent, kDefaultLowWatermarkPercent);
}

bool Summarize::ShouldCompact(const types::Conversation* conv) const {
  if (!options_.summarizer || conv == nullptr || conv->max_tokens() <= 0) return false;
  const int64_t low = LowWatermarkPercent();
  if (!conv->IsTokenAboveThreshold(low)) return false;
  std::span<const types::Message> all = conv->GetMessages();
  std::span<const types::Message> rest = all.subspan(internal::SystemPrefix(all));
  std::vector<Round> rounds = SplitRounds(rest);
  int64_t keep = internal::KeepWindow(
      rest, rounds, internal::OrDefault(options_.keep_rounds, kDefaultKeepRounds),
      internal::OrDefault(options_.keep_recent_tokens, kDefaultKeepRecentTokens),
      internal::Watermark(conv->max_tokens(), low));
  // With 8 rounds and a window of 6 there are 2 to replace. A window of 0 or one that covers every
  // round leaves no work, and Compact returns early on the same condition.
  return keep > 0 && keep < static_cast<int64_t>(rounds.size());
}

base::Result<std::string> Summarize::Summary(const base::Context& ctx,
                                             std::span<const types::Message> messages) const {
  std::string input =
      base::text::TrimSpace(options_.prompt).empty() ? kDefaultSummarizerPrompt : options_.prompt;
  input += "\n";
  input += RenderTranscript(
      messages, internal::OrDefault(options_.max_transcript_tokens, kDefaultMaxTranscriptTokens));
  auto timeout =
      options_.timeout.count() <= 0
          ? std::chrono::duration_cast<std::chrono::milliseconds>(kDefaultSummarizeTimeout)
          : options_.timeout;
  auto [call_ctx, cancel] = ctx.WithTimeout(timeout);
  base::Result<std::string> answer = options_.summarizer->Summarize(call_ctx, input);
  // Cancelled before the answer is examined, so the failure paths below release the timed context
  // too.
  cancel();
  if (!answer) return base::Fail(base::Error::Wrap("compact: summarizer failed", answer.error()));
  std::string_view summary = base::text::TrimSpace(*answer);
  // A blank answer counts as a failure; otherwise the rounds would be exchanged for a notice with
  // nothing under it.
  if (summary.empty()) return base::Fail("compact: summarizer returned an empty summary");
  return TruncateToTokenBudget(
      summary, internal::OrDefault(options_.max_summary_tokens, kDefaultMaxSummaryTokens));
}

base::Result<Result> Summarize::Compact(const base::Context& ctx, types::Conversation* conv) {
  if (conv == nullptr || conv->max_tokens() <= 0) return Result{};
  if (!options_.summarizer) return base::Fail("compact: no summarizer configured");

  const std::vector<types::Message> all = conv->GetMessages();
  const int64_t sys = internal::SystemPrefix(all);
  std::span<const types::Message> rest = std::span(all).subspan(sys);
  std::vector<Round> rounds = SplitRounds(rest);
  const int64_t keep = internal::KeepWindow(
      rest, rounds, internal::OrDefault(options_.keep_rounds, kDefaultKeepRounds),
      internal::OrDefault(options_.keep_recent_tokens, kDefaultKeepRecentTokens),
      internal::Watermark(conv->max_tokens(), LowWatermarkPercent()));
  const int64_t n = static_cast<int64_t>(rounds.size());
  // This also covers an empty round list, so below here removed is at least 1 and rounds[removed -
  // 1] exists.
  if (keep == 0 || keep >= n) return Result{};

  const int64_t removed = n - keep;
  // Exclusive end of the removed part, as an index into rest and not into all.
  const int64_t last = rounds[removed - 1].end;
  const int64_t first_user = internal::FirstUserMessage(rest);
  const bool keep_first_user = first_user >= 0 && first_user < last;

  std::vector<types::Message> to_summarize;
  for (int64_t i = 0; i < last; ++i) {
    // The first user message stays word for word in the new list, so it is not summarized as well.
    if (i != first_user) to_summarize.push_back(rest[i]);
  }
  // Happens when the first user message is all that would be removed: replacing it would only add
  // a message.
  if (to_summarize.empty()) return Result{};

  ASSIGN_OR_RETURN(std::string summary, Summary(ctx, to_summarize));

  Result result;
  result.summary_role = types::kRoleUser;
  result.summary = SummaryNotice(removed, static_cast<int64_t>(to_summarize.size()), summary);
  std::vector<types::Message> next;
  if (sys == 1) {
    next.push_back(all[0]);
    result.kept_prefix_indices.push_back(0);
  }
  if (keep_first_user) {
    next.push_back(rest[first_user]);
    // Recorded indices refer to the full list, so the system prefix is added back: position 0 in
    // rest is index 1 behind a system message.
    result.kept_prefix_indices.push_back(first_user + sys);
  }
  next.push_back(types::Message{.role = types::kRoleUser, .content = result.summary});
  next.insert(next.end(), rest.begin() + last, rest.end());
  result.kept_from_index = last + sys;
  result.anchorable = true;
  result.pre_len = static_cast<int64_t>(all.size());

  conv->ReplaceMessages(std::move(next));
  base::log::Infof(
      "compact: summarized oldest rounds rounds={} droppedMessages={} summaryTokens={} tokens={}",
      removed, to_summarize.size(), types::EstimateTokens(summary), conv->GetTotalTokens());
  return result;
}

}  // namespace engine::compact
