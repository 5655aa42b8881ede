#include "engine/compact/rounds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/types/estimate.h"

namespace engine::compact {
namespace {

using ::testing::ElementsAre;
using types::Message;

Message M(const char* role, std::string content = "x") {
  return Message{.role = role, .content = std::move(content)};
}

TEST(SplitRoundsTest, Table) {
  struct Case {
    const char* name;
    std::vector<Message> messages;
    std::vector<Round> want;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"only system messages", {M("system"), M("system")}, {}},
      {"user led rounds",
       {M("user"), M("assistant"), M("tool"), M("assistant"), M("user"), M("assistant")},
       {{0, 4}, {4, 6}}},
      {"leading system messages belong to no round",
       {M("system"), M("user"), M("assistant"), M("user")},
       {{1, 3}, {3, 4}}},
      {"system message inside a round stays in it",
       {M("user"), M("system"), M("assistant"), M("user")},
       {{0, 3}, {3, 4}}},
      {"a round may open with an assistant message",
       {M("assistant"), M("tool"), M("user"), M("assistant")},
       {{0, 2}, {2, 4}}},
      {"consecutive user messages are rounds of their own",
       {M("user"), M("user"), M("user")},
       {{0, 1}, {1, 2}, {2, 3}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitRounds(c.messages), c.want) << c.name;
  }
}

// n rounds of one user and one assistant message, each message of `cost`
// estimated tokens (role included).
std::vector<Message> Rounds(int n, int64_t cost_per_round) {
  std::vector<Message> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(M("user", std::string(static_cast<size_t>(cost_per_round / 2 - 2) * 3, 'u')));
    out.push_back(
        M("assistant", std::string(static_cast<size_t>(cost_per_round / 2 - 3) * 3, 'a')));
  }
  return out;
}

TEST(KeepWindowTest, Cases) {
  auto rest = Rounds(10, 100);
  ASSERT_EQ(internal::CostOf(rest), 1000);
  auto rounds = SplitRounds(rest);
  ASSERT_EQ(rounds.size(), 10u);
  using internal::KeepWindow;
  // Defaults on small rounds: six kept.
  EXPECT_EQ(KeepWindow(rest, rounds, 6, 20000, 0), 6);
  // Never all rounds, never fewer than one.
  EXPECT_EQ(KeepWindow(rest, rounds, 50, 0, 0), 9);
  EXPECT_EQ(KeepWindow(rest, rounds, 0, 0, 0), 1);
  // The round that reaches the recent-token limit still counts.
  EXPECT_EQ(KeepWindow(rest, rounds, 6, 200, 0), 2);
  EXPECT_EQ(KeepWindow(rest, rounds, 6, 201, 0), 3);
  // The newest round alone above the limit: one round kept.
  EXPECT_EQ(KeepWindow(rest, rounds, 6, 50, 0), 1);
  // Shrinks while the kept part is above the low watermark, but not below 1.
  EXPECT_EQ(KeepWindow(rest, rounds, 6, 20000, 450), 4);
  EXPECT_EQ(KeepWindow(rest, rounds, 6, 20000, 400), 4);
  EXPECT_EQ(KeepWindow(rest, rounds, 6, 20000, 399), 3);
  EXPECT_EQ(KeepWindow(rest, rounds, 6, 20000, 10), 1);
  // One round: nothing can go; no rounds: the setting unchanged.
  auto one = Rounds(1, 100);
  EXPECT_EQ(KeepWindow(one, SplitRounds(one), 6, 20000, 0), 0);
  EXPECT_EQ(KeepWindow({}, {}, 6, 20000, 0), 6);
}

TEST(WatermarkTest, IntegerDivisionAndNoWindow) {
  EXPECT_EQ(internal::Watermark(1000, 60), 600);
  EXPECT_EQ(internal::Watermark(999, 60), 599);
  EXPECT_EQ(internal::Watermark(0, 60), 0);
  EXPECT_EQ(internal::Watermark(-5, 60), 0);
}

}  // namespace
}  // namespace engine::compact
