/*
 * Checks that filling the process-wide registry can be repeated, also from several threads at
 * once, and that the registered factories build working clients. The registry outlives a single
 * test, so each test fills it itself and none depends on the order they run in.
 */
#include "engine/provider/defaults/defaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/provider/registry.h"

namespace engine::provider::defaults {
namespace {

using ::testing::UnorderedElementsAre;

TEST(InitDefaultRegistryTest, TwoFactoriesHoweverOftenAndFromWhereverCalled) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(InitDefaultRegistry);
  for (auto& t : threads) t.join();
  InitDefaultRegistry();
  // The match is exact in number, so a second entry under either name would fail it too.
  EXPECT_THAT(DefaultRegistry().List(), UnorderedElementsAre("openai", "anthropic"));
}

TEST(InitDefaultRegistryTest, BuildsEachClientByProtocolName) {
  InitDefaultRegistry();
  // An empty config names no model, so the client falls back to its default, "gpt-4".
  auto openai = DefaultRegistry().Create("openai", ProviderConfig{});
  ASSERT_TRUE(openai) << openai.error().message();
  EXPECT_EQ((*openai)->GetModel(), "gpt-4");
  EXPECT_EQ((*openai)->GetProviderName(), "openai");

  ProviderConfig config;
  config.model = "claude-x";
  auto anthropic = DefaultRegistry().Create("anthropic", config);
  ASSERT_TRUE(anthropic) << anthropic.error().message();
  EXPECT_EQ((*anthropic)->GetProviderName(), "anthropic");
  EXPECT_EQ((*anthropic)->GetModel(), "claude-x");
}

TEST(InitDefaultRegistryTest, AliasesAreNotFactoryNames) {
  InitDefaultRegistry();
  auto made = DefaultRegistry().Create("anthropic-messages", ProviderConfig{});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message(), "provider not found: anthropic-messages");
}

}  // namespace
}  // namespace engine::provider::defaults
