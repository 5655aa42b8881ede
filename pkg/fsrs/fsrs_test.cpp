/*
 * Checks the schedule arithmetic in three ways: the forgetting curve against an outside
 * implementation run in node, the interval against the published formula, and the update rules
 * against figures worked out by hand. The last test runs the functions in a loop, feeding each
 * stability into the next review, to show that the clamps hold.
 */
#include "pkg/fsrs/fsrs.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/process/process.h"

namespace fsrs {
namespace {

// The reference is ts-fsrs (the FSRS authors' TypeScript implementation,
// pinned in testdata/package-lock.json), whose exported forgetting_curve with
// decay 0.5 is FSRS-4.5's published curve R(t, S) = (1 + 19/81 * t / S) ^ -0.5.
// It rounds to eight decimals, hence the tolerance.
TEST(RetrievabilityTest, MatchesTheReferenceImplementationOverAGrid) {
#ifdef _WIN32
  // The reference runs in node, which a Windows build under Wine cannot start.
  GTEST_SKIP() << "needs a host program";
#endif
  const std::vector<double> stabilities = {0.5, 1, 2, 3.7, 7, 15, 30, 90, 180, 365};
  const std::vector<double> elapsed = {0.01, 0.25, 1, 2.5, 10, 45, 365, 1000};
  // Keeps the pairs in the order they are passed to the script, because the output carries bare
  // numbers with nothing to tell which pair they belong to.
  std::vector<std::pair<double, double>> grid;
  base::process::Options options;
  options.program = "node";
  // A relative directory, so the test has to be started from the directory that holds testdata.
  options.dir = "testdata";
  options.args.push_back("reference_curve.cjs");
  for (double s : stabilities) {
    for (double t : elapsed) {
      grid.emplace_back(s, t);
      options.args.push_back(fmt::format("{}:{}", s, t));
    }
  }
  auto run = base::process::Run(base::Context::Background(), options);
  // Two separate failures: node could not be started at all, or it ran and reported an error, in
  // which case its stderr is shown.
  ASSERT_TRUE(run.has_value()) << "node could not start: " << run.error().message();
  ASSERT_TRUE(run->Success()) << "reference failed (run npm ci in pkg/fsrs/testdata): "
                              << run->stderr_buffer.Text();
  std::istringstream lines(run->stdout_buffer.Text());
  for (const auto& [s, t] : grid) {
    double want = 0;
    // Stops at the first missing value, as the later pairs would have nothing to compare with. The
    // grid asks for 10 * 8 = 80 values.
    ASSERT_TRUE(lines >> want) << "reference printed too few values";
    EXPECT_NEAR(Retrievability(s, t), want, 1e-8) << "S=" << s << " t=" << t;
  }
}

TEST(RetrievabilityTest, IsNinetyPercentWhenElapsedEqualsStability) {
  for (double s : {0.5, 1.0, 2.0, 12.5, 365.0}) {
    EXPECT_NEAR(Retrievability(s, s), 0.9, 1e-12) << "S=" << s;
  }
}

TEST(RetrievabilityTest, NoElapsedTimeOrAClockSetBackGivesCertainRecall) {
  EXPECT_EQ(Retrievability(2, 0), 1);
  EXPECT_EQ(Retrievability(2, -3), 1);
}

TEST(RetrievabilityTest, StabilityBelowTheFloorCountsAsTheFloor) {
  EXPECT_DOUBLE_EQ(Retrievability(0.1, 0.5), Retrievability(0.5, 0.5));
  // Without the floor a stability of 0 would divide by zero; with it, half a day equals the
  // stability of 0.5 and gives 0.9.
  EXPECT_DOUBLE_EQ(Retrievability(0, 0.5), 0.9);
}

// At retention 0.9 the published interval formula I = S / f * (0.9^(1/decay) - 1)
// equals S, which is the interval inside its clamp.
TEST(NextIntervalDaysTest, IsTheStabilityInsideItsClamp) {
  for (double s : {0.5, 1.0, 2.24, 30.0, 365.0}) {
    // 0.9 ^ -2 - 1 is 19/81, so the factor cancels out and s remains.
    const double published = s / (19.0 / 81.0) * (std::pow(0.9, 1 / -0.5) - 1);
    EXPECT_NEAR(NextIntervalDays(s), published, 1e-9) << "S=" << s;
  }
  EXPECT_EQ(NextIntervalDays(0.1), 0.5);
  EXPECT_EQ(NextIntervalDays(1000), 365);
}

TEST(ScheduleUpdatesTest, FollowTheSystemsOwnRules) {
  struct Case {
    const char* name;
    double got;
    double want;
  };
  // The capped rows overshoot before the clamp: 360 * 1.96 = 705.6 becomes 365, 0.5 * 0.35 = 0.175
  // becomes 0.5, and 9.5 + 0.8 = 10.3 becomes 10. A first difficulty starts from 5, hence 4.8 and
  // 5.8.
  const Case cases[] = {
      {"remembered at R(S,S) from S 2", NextStability(true, 2, Retrievability(2, 2)), 2.24},
      {"forgotten at R(S,S) from S 2", NextStability(false, 2, Retrievability(2, 2)), 1.078},
      {"remembered with no time passed keeps S", NextStability(true, 7, 1), 7},
      {"forgotten with no time passed multiplies by 0.56", NextStability(false, 10, 1), 5.6},
      {"R out of range is replaced by R(S,S)", NextStability(true, 2, 1.5), 2.24},
      {"negative R is replaced by R(S,S)", NextStability(false, 2, -0.1), 1.078},
      {"stability capped at 365", NextStability(true, 360, 0.2), 365},
      {"stability floored at 0.5", NextStability(false, 0.5, 0), 0.5},
      {"a clock set back gives R 1, so S stays", NextStability(true, 3, Retrievability(3, -1)), 3},
      {"first difficulty when remembered", NextDifficulty(0, true), 4.8},
      {"first difficulty when forgotten", NextDifficulty(0, false), 5.8},
      {"negative difficulty counts as 5", NextDifficulty(-2, true), 4.8},
      {"difficulty floored at 1", NextDifficulty(1.1, true), 1},
      {"difficulty capped at 10", NextDifficulty(9.5, false), 10},
      {"clamp below", Clamp(-1, 0, 1), 0},
      {"clamp above", Clamp(2, 0, 1), 1},
      {"clamp inside", Clamp(0.3, 0, 1), 0.3},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 1e-9) << c.name;
}

TEST(ScheduleUpdatesTest, StabilityNeverLeavesItsRangeOverManyReviews) {
  double s = 2;
  // Waiting three times the stability gives R of about 0.77, so each review multiplies S by about
  // 1.28 and the cap is reached after some twenty rounds. The rest show that it stays there. Exact
  // comparison works because Clamp returns the bound itself.
  for (int i = 0; i < 200; ++i) s = NextStability(true, s, Retrievability(s, s * 3));
  EXPECT_EQ(s, 365);
  // Forgetting at the same R multiplies S by about 0.51, so ten or so rounds lead from 365 to the
  // floor.
  for (int i = 0; i < 200; ++i) s = NextStability(false, s, Retrievability(s, s * 3));
  EXPECT_EQ(s, 0.5);
}

}  // namespace
}  // namespace fsrs
