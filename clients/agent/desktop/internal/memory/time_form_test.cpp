#include "clients/agent/desktop/internal/memory/time_form.h"

#include <gtest/gtest.h>

#include "clients/agent/desktop/internal/memory/store_test_util.h"

namespace desktop::memory {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(TimeFormTest, StoredForm) {
  Time t = testing::TestEpoch();
  EXPECT_EQ(FormatStoredTime(t), "2025-03-04 05:06:07.25 +0000 UTC");
  Time whole = std::chrono::floor<seconds>(t);
  EXPECT_EQ(FormatStoredTime(whole), "2025-03-04 05:06:07 +0000 UTC");
  EXPECT_EQ(FormatStoredTime(whole + nanoseconds(1)), "2025-03-04 05:06:07.000000001 +0000 UTC");
}

TEST(TimeFormTest, StoredFormReadsBackAndSortsAsText) {
  Time t = testing::TestEpoch();
  for (nanoseconds d : {nanoseconds(0), nanoseconds(1), nanoseconds(750'000'000),
                        nanoseconds(seconds(86400 * 400))}) {
    auto back = ParseStoredTime(FormatStoredTime(t + d));
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, t + d);
  }
  // A whole second sorts before any fraction of it, and both before the next second.
  Time whole = std::chrono::floor<seconds>(t);
  EXPECT_LT(FormatStoredTime(whole), FormatStoredTime(whole + nanoseconds(5)));
  EXPECT_LT(FormatStoredTime(whole + nanoseconds(999'999'999)),
            FormatStoredTime(whole + seconds(1)));
}

TEST(TimeFormTest, ReadsSqliteTextAndOffsets) {
  Time whole = std::chrono::floor<seconds>(testing::TestEpoch());
  EXPECT_EQ(*ParseStoredTime("2025-03-04 05:06:07"), whole);
  EXPECT_EQ(*ParseStoredTime("2025-03-04 13:06:07 +0800 CST"), whole);
  EXPECT_EQ(*ParseStoredTime("2025-03-04 05:06:07 +0000"), whole);
  for (const char* bad : {"", "2025-03-04T05:06:07Z", "2025-03-04 05:06", "2025-02-30 00:00:00",
                          "2025-03-04 24:00:00", "2025-03-04 05:06:07.", "2025-03-04 05:06:07 UTC",
                          "0001-01-01 00:00:00 +0000 UTC", "2025-03-04 05:06:07 +0000 U/C"}) {
    auto parsed = ParseStoredTime(bad);
    EXPECT_FALSE(parsed.has_value()) << bad;
    if (!parsed) {
      EXPECT_EQ(parsed.error().kind(), base::ErrorKind::kParse);
    }
  }
}

TEST(TimeFormTest, JsonForm) {
  Time t = testing::TestEpoch();
  EXPECT_EQ(FormatJsonTime(t), "2025-03-04T05:06:07.25Z");
  EXPECT_EQ(FormatJsonTime(std::nullopt), "0001-01-01T00:00:00Z");
  EXPECT_EQ(**ParseJsonTime("2025-03-04T05:06:07.25Z"), t);
  EXPECT_EQ(**ParseJsonTime("2025-03-04T13:06:07.25+08:00"), t);
  EXPECT_FALSE(ParseJsonTime("0001-01-01T00:00:00Z")->has_value());
  EXPECT_FALSE(ParseJsonTime("yesterday").has_value());
}

}  // namespace
}  // namespace desktop::memory
