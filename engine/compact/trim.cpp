/*
 * Drops the oldest rounds for a short notice without calling a model. PlanDrop builds the complete
 * replacement list and leaves the conversation alone, so ShouldCompact can use it as a test and
 * Compact can apply it. Compact then measures the conversation again and, if it is still above the
 * high watermark, has it cut to its maximum.
 */
#include "engine/compact/trim.h"

#include <algorithm>

#include "base/log/log.h"
#include "engine/compact/rounds.h"
#include "engine/compact/texts.h"

namespace engine::compact {

int64_t Trim::LowWatermarkPercent() const {
  return internal::OrDefault(options_.low_watermark_percent, kDefaultLowWatermarkPercent);
}

int64_t Trim::HighWatermarkPercent() const {
  return internal::OrDefault(options_.high_watermark_percent, kDefaultHighWatermarkPercent);
}

std::optional<Trim::Plan> Trim::PlanDrop(const types::Conversation& conv) const {
  std::span<const types::Message> all = conv.GetMessages();
  const int64_t sys = internal::SystemPrefix(all);
  std::span<const types::Message> rest = all.subspan(sys);
  std::vector<Round> rounds = SplitRounds(rest);
  const int64_t low = internal::Watermark(conv.max_tokens(), LowWatermarkPercent());
  const int64_t keep = internal::KeepWindow(
      rest, rounds, internal::OrDefault(options_.keep_rounds, kDefaultKeepRounds),
      internal::OrDefault(options_.keep_recent_tokens, kDefaultKeepRecentTokens), low);
  const int64_t n = static_cast<int64_t>(rounds.size());
  // Also stops when there are no rounds, so the indexing of rounds below stays in range.
  if (keep == 0 || keep >= n) return std::nullopt;

  // The estimate, never the reported usage: the plan is compared with it.
  const int64_t current = internal::CostOf(all);
  Plan plan;
  plan.removed_rounds = n - keep;
  const int64_t last = rounds[plan.removed_rounds - 1].end;
  const int64_t first_user = internal::FirstUserMessage(rest);
  const bool keep_first_user = first_user >= 0 && first_user < last;
  // Counts what really disappears: if the first round starts at 0, last is 5 and the first user
  // message is at 0, then 4 messages are removed, as that one is kept.
  plan.removed_messages = last - rounds[0].start;
  if (first_user >= rounds[0].start && first_user < last) --plan.removed_messages;

  Result& r = plan.result;
  r.summary = TrimNotice(plan.removed_rounds, plan.removed_messages);
  r.summary_role = types::kRoleUser;
  r.kept_from_index = last + sys;
  if (sys == 1) {
    plan.messages.push_back(all[0]);
    r.kept_prefix_indices.push_back(0);
  }
  if (keep_first_user) {
    plan.messages.push_back(rest[first_user]);
    r.kept_prefix_indices.push_back(first_user + sys);
  }
  plan.messages.push_back(types::Message{.role = types::kRoleUser, .content = r.summary});
  plan.messages.insert(plan.messages.end(), rest.begin() + last, rest.end());
  plan.projected = internal::CostOf(plan.messages);
  // Only logged: a plan that misses the low watermark is still used if it lowers the estimate.
  if (plan.projected > low) {
    base::log::Debugf(
        "compact: trim window alone is still above the low watermark projected={} low={}",
        plan.projected, low);
  }
  // The notice costs tokens too, so dropping very short rounds can make the list larger. With
  // current at 500 and projected at 510 there is no plan.
  if (plan.removed_rounds < 1 || plan.projected >= current) return std::nullopt;
  return plan;
}

bool Trim::ShouldCompact(const types::Conversation* conv) const {
  if (conv == nullptr || conv->max_tokens() <= 0) return false;
  if (!conv->IsTokenAboveThreshold(LowWatermarkPercent())) return false;
  // Above the high watermark Compact has work even without a plan, because it can still cut to the
  // maximum. Between the watermarks only a plan that saves tokens justifies a run.
  if (conv->IsTokenAboveThreshold(HighWatermarkPercent())) return true;
  return PlanDrop(*conv).has_value();
}

base::Result<Result> Trim::Compact(const base::Context&, types::Conversation* conv) {
  if (conv == nullptr || conv->max_tokens() <= 0 ||
      !conv->IsTokenAboveThreshold(LowWatermarkPercent())) {
    return Result{};
  }
  Result result;
  if (std::optional<Plan> plan = PlanDrop(*conv)) {
    result = std::move(plan->result);
    // Must be read before ReplaceMessages changes the count. For the check below, take a system
    // message and a first user message as the whole removed part: kept_from_index is 2 and index 1
    // is in the prefix, so the result is not anchorable.
    result.pre_len = static_cast<int64_t>(conv->MessageCount());
    // Not anchorable when the message just before the kept part is one of
    // the kept prefix: then nothing was actually removed there.
    result.anchorable =
        result.kept_from_index > 0 &&
        std::find(result.kept_prefix_indices.begin(), result.kept_prefix_indices.end(),
                  result.kept_from_index - 1) == result.kept_prefix_indices.end();
    conv->ReplaceMessages(std::move(plan->messages));
    base::log::Infof("compact: trim dropped oldest rounds rounds={} messages={} tokens={}",
                     plan->removed_rounds, plan->removed_messages, plan->projected);
  }
  // Runs with or without a plan, and sees the list as the replacement above left it.
  if (conv->IsTokenAboveThreshold(HighWatermarkPercent())) conv->TrimToMaxTokens();
  return result;
}

}  // namespace engine::compact
