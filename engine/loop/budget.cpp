// Keeping each request inside the context window: compaction at the
// strategy's watermark and a hard trim as the last guard.
#include <typeinfo>

#include "base/json/writer.h"
#include "base/log/log.h"
#include "engine/loop/agent.h"
#include "engine/types/estimate.h"

namespace engine::loop {

// Sizes the next request in one of two ways. After a usage report it takes the reported tokens
// plus what was added since: 100 in, 20 out and 30 added give 150. The system prompt and tools are
// not added there, as the reported input already held them; before a report they are estimated.
int64_t BaseAgent::RequestTokens(const std::string& system_prompt,
                                 const std::vector<std::shared_ptr<tools::Tool>>& offered) const {
  auto [input, output] = conversation_.GetActualTokens();
  if (input + output > 0) {
    // The report covers the request it answered; what was added since (tool
    // results, a new user message) is not in it yet.
    return input + output + conversation_.TokensAfterReportedUsage();
  }
  return conversation_.current_tokens() + types::EstimateTokens(system_prompt) +
         ToolDefinitionTokens(offered);
}

int64_t BaseAgent::ToolDefinitionTokens(
    const std::vector<std::shared_ptr<tools::Tool>>& offered) const {
  std::vector<const tools::Tool*> key;
  for (const auto& tool : offered) key.push_back(tool.get());
  // The key is the tools' addresses in order, so the same tools in another order are counted anew.
  // An empty list matches the initial empty key and gives the initial 0.
  if (key == tool_tokens_key_) return tool_tokens_;
  int64_t total = 0;
  if (!offered.empty()) {
    base::json::Array defs;
    for (const auto& tool : offered) {
      base::json::Object def;
      def.Set("name", tool->Name());
      def.Set("description", tool->Description());
      auto schema = base::json::Value::Raw(tool->InputSchema());
      // A schema that Raw does not accept is replaced by a default Value, so one bad tool cannot
      // stop the estimate.
      def.Set("input_schema", schema ? *schema : base::json::Value());
      defs.push_back(base::json::Value(std::move(def)));
    }
    total = types::EstimateTokens(base::json::Write(base::json::Value(std::move(defs))));
  }
  tool_tokens_key_ = std::move(key);
  tool_tokens_ = total;
  return total;
}

void BaseAgent::EnforceTokenBudget(const base::Context& run_ctx, const std::string& system_prompt,
                                   const std::vector<std::shared_ptr<tools::Tool>>& offered,
                                   provider::StreamCallback* callback) {
  const int64_t max_tokens = conversation_.max_tokens();
  if (max_tokens <= 0) return;
  const int64_t buffer = conversation_.response_buffer();
  int64_t budget = buffer > 0 ? max_tokens - buffer : max_tokens;
  // A response buffer as large as the window would leave no budget, so the whole window is used.
  if (budget <= 0) budget = max_tokens;
  const int64_t p = compact::LowWatermarkPercent(compaction_.get());
  // With a window of 100000, a buffer of 20000 and p at 75, the budget is 80000, the threshold
  // 60000 and the hard limit 64000. With p at 90 both become 72000, so the hard limit is never
  // below the threshold.
  const int64_t threshold = budget * p / 100;
  const int64_t hard_limit = budget * std::max<int64_t>(p, 80) / 100;

  int64_t t = RequestTokens(system_prompt, offered);
  if (t > threshold) {
    // Being over the threshold is not enough: the strategy may still decline, and then just the
    // hard limit below applies.
    bool should = !compaction_ || compaction_->ShouldCompact(&conversation_);
    if (should) {
      std::string detail = fmt::format("token budget {}/{} ({}% threshold)", t, budget, p);
      base::log::Infof("Token budget at {}/{}; triggering compaction", t, max_tokens);
      if (callback) callback->OnCompactionStart(detail);
      RunCompaction(run_ctx, callback);
      // RunCompaction returns normally even when the strategy fails, so each start gets its end.
      if (callback) {
        callback->OnCompactionEnd(fmt::format("compaction complete: {} tokens remaining",
                                              RequestTokens(system_prompt, offered)));
      }
    }
  }
  t = RequestTokens(system_prompt, offered);
  if (t > hard_limit) {
    conversation_.TrimToBudget(hard_limit);
    int64_t t2 = RequestTokens(system_prompt, offered);
    // The trim is announced after the fact, as a start and an end together, and stays silent when
    // it freed nothing.
    if (t2 < t && callback) {
      callback->OnCompactionStart(
          fmt::format("hard trim: conversation at {}/{} tokens", t, budget));
      callback->OnCompactionEnd(fmt::format("compaction complete: {} tokens remaining", t2));
    }
  }
}

compact::Result BaseAgent::RunCompaction(const base::Context& ctx,
                                         provider::StreamCallback* callback) {
  if (!compaction_) {
    conversation_.AutoCompact();
    return {};
  }
  base::Result<compact::Result> result = compaction_->Compact(ctx, &conversation_);
  if (!result) {
    const compact::Strategy& strategy = *compaction_;
    // Applied to a reference, typeid gives the dynamic type, so the log names the concrete
    // strategy.
    base::log::Warnf("Compaction strategy {} failed: {}", typeid(strategy).name(),
                     result.error().message());
    return {};
  }
  if (result->anchorable && callback) {
    if (auto* aware = dynamic_cast<provider::CompactionAware*>(callback)) {
      aware->OnCompactionApplied(*result);
    }
  }
  return *result;
}

// Compares the conversation before and after and ignores the strategy's result, so a failed
// compaction simply returns false. The null callback means nothing is announced.
bool BaseAgent::Compact() {
  size_t count_before = conversation_.MessageCount();
  int64_t tokens_before = conversation_.GetTotalTokens();
  RunCompaction(base::Context::Background(), nullptr);
  size_t count_after = conversation_.MessageCount();
  int64_t tokens_after = conversation_.GetTotalTokens();
  if (count_after < count_before || tokens_after < tokens_before) {
    base::log::Infof("Compacted conversation: {} -> {} messages, {} tokens", count_before,
                     count_after, tokens_after);
    return true;
  }
  return false;
}

void BaseAgent::AutoCompact() {
  // A percentage needs a positive window to be taken of.
  if (conversation_.max_tokens() > 0 && conversation_.IsTokenAboveThreshold(80)) Compact();
}

}  // namespace engine::loop
