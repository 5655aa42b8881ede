/*
 * Joins a model-backed summarizer and a trimmer into one strategy with the same low watermark for
 * both.
 */
#include "clients/agent/desktop/internal/agent/compaction.h"

#include "engine/compact/combo.h"
#include "engine/compact/provider_summarizer.h"
#include "engine/compact/summarize.h"
#include "engine/compact/trim.h"

namespace desktop::agent {

std::shared_ptr<engine::compact::Strategy> NewCompactionStrategy(
    std::shared_ptr<engine::provider::Provider> provider) {
  // Tested before the provider is moved away below; the summarizer needs a model to ask.
  if (!provider) return nullptr;
  engine::compact::SummarizeOptions summarize;
  summarize.summarizer = engine::compact::NewProviderSummarizer(std::move(provider));
  summarize.low_watermark_percent = kCompactionWatermarkPercent;
  // Only the low watermark is set, so the high one keeps the engine's default.
  engine::compact::TrimOptions trim;
  trim.low_watermark_percent = kCompactionWatermarkPercent;
  return std::make_shared<engine::compact::Combo>(
      std::make_shared<engine::compact::Summarize>(std::move(summarize)),
      std::make_shared<engine::compact::Trim>(trim));
}

}  // namespace desktop::agent
