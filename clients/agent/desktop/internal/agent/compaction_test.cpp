/*
 * Checks how the strategy is put together by casting to its concrete parts and reading their
 * settings; no compaction is run.
 */
#include "clients/agent/desktop/internal/agent/compaction.h"

#include <gtest/gtest.h>

#include <memory>

#include "clients/agent/desktop/internal/agent/agent_testing.h"
#include "engine/compact/combo.h"
#include "engine/compact/summarize.h"
#include "engine/compact/trim.h"

namespace desktop::agent {
namespace {

TEST(CompactionStrategyTest, SummaryThenTrimAt80Percent) {
  EXPECT_EQ(NewCompactionStrategy(nullptr), nullptr);
  auto strategy = NewCompactionStrategy(std::make_shared<fakes::ScriptedProvider>());
  auto* combo = dynamic_cast<engine::compact::Combo*>(strategy.get());
  ASSERT_NE(combo, nullptr);
  // A cast to the wrong type gives null, so the ASSERTs below stop the test before a missing part
  // is used.
  auto* summarize = dynamic_cast<const engine::compact::Summarize*>(combo->primary());
  auto* trim = dynamic_cast<const engine::compact::Trim*>(combo->fallback());
  ASSERT_NE(summarize, nullptr);
  ASSERT_NE(trim, nullptr);
  EXPECT_NE(summarize->options().summarizer, nullptr);
  EXPECT_EQ(summarize->LowWatermarkPercent(), 80);
  EXPECT_EQ(trim->LowWatermarkPercent(), 80);
  EXPECT_EQ(trim->HighWatermarkPercent(), engine::compact::kDefaultHighWatermarkPercent);
  // Asked through the base pointer, the combination has to report the same mark as its two parts.
  EXPECT_EQ(engine::compact::LowWatermarkPercent(strategy.get()), 80);
}

}  // namespace
}  // namespace desktop::agent
