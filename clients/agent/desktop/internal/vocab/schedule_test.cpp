#include "clients/agent/desktop/internal/vocab/schedule.h"

#include <gtest/gtest.h>

#include "clients/agent/desktop/internal/vocab/store_test_util.h"

namespace desktop::vocab {
namespace {

using testing::At;

TEST(TimeTextTest, WholeSecondsInUtcAndBlankForNone) {
  EXPECT_EQ(FormatTime(At("2025-03-01T09:00:00.987+01:00")), "2025-03-01T08:00:00Z");
  EXPECT_EQ(FormatTime(std::nullopt), "");
  EXPECT_FALSE(ParseTime("  ").has_value());
  EXPECT_FALSE(ParseTime("yesterday").has_value());
  EXPECT_EQ(ParseTime(" 2025-03-01T08:00:00Z "), At("2025-03-01T08:00:00Z"));
}

TEST(AdvanceStateTest, Table) {
  const Time t0 = At("2025-03-01T08:00:00Z");
  const WordState graded{.stability = 2,
                         .difficulty = 4.8,
                         .next_review = At("2025-03-03T08:00:00Z"),
                         .last_check = t0,
                         .correct = 1,
                         .total = 1,
                         .streak_ok = 1,
                         .seen = 3};
  struct Case {
    const char* name;
    WordState from;
    bool remembered;
    Time at;
    double stability;
    double difficulty;
    const char* due;
    int64_t lapses;
  };
  // Due times are cut to whole seconds: a stability that floating point
  // computes a hair under 2.24 or 1.12 days falls in the second before.
  const Case cases[] = {
      {"first check remembered", {}, true, t0, 2, 4.8, "2025-03-03T08:00:00Z", 0},
      {"first check forgotten is no lapse", {}, false, t0, 0.5, 5.8, "2025-03-01T20:00:00Z", 0},
      {"remembered at R 0.9", graded, true, At("2025-03-03T08:00:00Z"), 2.24, 4.6,
       "2025-03-05T13:45:35Z", 0},
      {"forgotten at R 0.9", graded, false, At("2025-03-03T08:00:00Z"), 1.078, 5.6,
       "2025-03-04T09:52:19Z", 1},
      {"remembered at once keeps S", graded, true, t0, 2, 4.6, "2025-03-03T08:00:00Z", 0},
      {"forgotten at once: S x 0.56", graded, false, t0, 1.12, 5.6, "2025-03-02T10:52:47Z", 1},
      {"clock set back counts as R 1", graded, true, At("2025-02-28T08:00:00Z"), 2, 4.6,
       "2025-03-02T08:00:00Z", 0},
  };
  for (const Case& c : cases) {
    const WordState s = AdvanceState(c.from, c.remembered, c.at);
    EXPECT_NEAR(s.stability, c.stability, 1e-9) << c.name;
    EXPECT_NEAR(s.difficulty, c.difficulty, 1e-9) << c.name;
    EXPECT_EQ(FormatTime(s.next_review), c.due) << c.name;
    EXPECT_EQ(FormatTime(s.last_check), FormatTime(c.at)) << c.name;
    EXPECT_EQ(s.lapses, c.lapses) << c.name;
    EXPECT_EQ(s.total, c.from.total + 1) << c.name;
    EXPECT_EQ(s.seen, c.from.seen) << c.name;
    EXPECT_EQ(s.streak_ok, c.remembered ? c.from.streak_ok + 1 : 0) << c.name;
    EXPECT_EQ(s.streak_bad, c.remembered ? 0 : c.from.streak_bad + 1) << c.name;
    EXPECT_EQ(s.correct, c.from.correct + (c.remembered ? 1 : 0)) << c.name;
  }
}

}  // namespace
}  // namespace desktop::vocab
