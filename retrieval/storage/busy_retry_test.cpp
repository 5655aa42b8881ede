// Re-running work while the database stays locked.
#include "retrieval/storage/busy_retry.h"

#include <gtest/gtest.h>

#include "base/sqlite/error.h"

namespace retrieval::storage {
namespace {

// Gives an error a SQLite result code, with the one number filling both fields of ResultCode.
base::Error WithCode(std::string text, int code) {
  return base::Error(std::move(text)).WithDetail(base::sqlite::ResultCode{code, code});
}

TEST(IsBusyErrorTest, ReadsTheResultCodeOrElseTheText) {
  EXPECT_TRUE(IsBusyError(WithCode("database is locked", 5)));
  EXPECT_TRUE(IsBusyError(WithCode("database table is locked", 6)));
  // Neither "ctx" nor "x" holds a busy phrase, so this passes only if the code is still found
  // through the wrapping error.
  EXPECT_TRUE(IsBusyError(base::Error::Wrap("ctx", WithCode("x", 5))));
  // A code decides over the text.
  EXPECT_FALSE(IsBusyError(WithCode("UNIQUE constraint failed: database is locked", 19)));
  EXPECT_TRUE(IsBusyError(base::Error("SQLITE_BUSY: try later")));
  EXPECT_TRUE(IsBusyError(base::Error("step: SQLITE_LOCKED")));
  EXPECT_TRUE(IsBusyError(base::Error("database is locked")));
  EXPECT_FALSE(IsBusyError(base::Error("disk I/O error")));
}

TEST(WithBusyRetryTest, ReturnsTheFirstOutcomeThatIsNotBusy) {
  int calls = 0;
  // The zero step makes every pause zero long, so the retries cost no time.
  auto done = WithBusyRetry(
      [&]() -> base::Status {
        ++calls;
        // Calls 1 and 2 are busy and call 3 succeeds, so a count of 3 shows that success ends the
        // loop.
        if (calls < 3) return base::Fail(WithCode("database is locked", 5));
        return base::Ok();
      },
      std::chrono::milliseconds(0));
  EXPECT_TRUE(done.has_value());
  EXPECT_EQ(calls, 3);

  calls = 0;
  done = WithBusyRetry(
      [&]() -> base::Status {
        ++calls;
        return base::Fail(WithCode("FOREIGN KEY constraint failed", 19));
      },
      std::chrono::milliseconds(0));
  ASSERT_FALSE(done.has_value());
  // The bare message shows that a failure other than busy comes back without the "stayed locked"
  // text around it.
  EXPECT_EQ(done.error().message(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(calls, 1);
}

TEST(WithBusyRetryTest, GivesUpAfterSixTriesWithGrowingPauses) {
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> starts;
  auto done = WithBusyRetry(
      [&]() -> base::Status {
        starts.push_back(Clock::now());
        return base::Fail(WithCode("database is locked", 5));
      },
      std::chrono::milliseconds(2));
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message(), "database stayed locked after 6 attempts: database is locked");
  // The wrapped error still counts as busy, so a caller can recognise contention after the retries
  // are used up.
  EXPECT_TRUE(IsBusyError(done.error()));
  ASSERT_EQ(starts.size(), 6u);
  // Entry i is the start of try i + 1, which follows a sleep of i steps: at least 2 ms before
  // entry 1 and 10 ms before entry 5. Only a lower bound is checked, because sleep_for may last
  // longer than asked.
  for (size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - starts[i - 1], std::chrono::milliseconds(2 * i)) << "pause " << i;
  }
}

}  // namespace
}  // namespace retrieval::storage
