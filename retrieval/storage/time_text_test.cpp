// The store's time text: its own shape, and every form older files hold.
#include "retrieval/storage/time_text.h"

#include <gtest/gtest.h>

#include <chrono>

namespace retrieval::storage {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// 2024-03-05 06:07:09 UTC.
const Time kBase{seconds(1709618829)};

// Zeros go only from the end of the fraction: half a second shortens to ".5", while a single
// nanosecond needs all nine digits.
TEST(FormatStoreTimeTest, WritesUtcWithTrimmedNanoseconds) {
  EXPECT_EQ(FormatStoreTime(kBase), "2024-03-05 06:07:09 +0000 UTC");
  EXPECT_EQ(FormatStoreTime(kBase + nanoseconds(500'000'000)), "2024-03-05 06:07:09.5 +0000 UTC");
  EXPECT_EQ(FormatStoreTime(kBase + nanoseconds(1)), "2024-03-05 06:07:09.000000001 +0000 UTC");
  EXPECT_EQ(FormatStoreTime(Time{}), "1970-01-01 00:00:00 +0000 UTC");
}

TEST(ParseStoreTimeTest, ReadsEveryKnownForm) {
  struct Case {
    const char* text;
    Time want;
  };
  // Forms with an offset name the same instant in local time, such as 01:07:09 at -05:00, five
  // hours behind 06:07:09. Forms that leave out seconds or hours expect the base time less those
  // parts.
  const Case cases[] = {
      {"2024-03-05 06:07:09 +0000 UTC", kBase},
      {"2024-03-05 06:07:09.5 +0000 UTC", kBase + nanoseconds(500'000'000)},
      {"2024-03-05 14:07:09 +0800 CST", kBase},
      {"2024-03-05 06:07:09", kBase},  // SQLite's CURRENT_TIMESTAMP
      {"2024-03-05T06:07:09", kBase},
      {"2024-03-05T06:07:09Z", kBase},
      {"2024-03-05 06:07:09.123456789", kBase + nanoseconds(123456789)},
      {"2024-03-05 06:07:09.1234567891234", kBase + nanoseconds(123456789)},
      {"2024-03-05 08:07:09+02:00", kBase},
      {"2024-03-05T01:07:09.25-05:00", kBase + nanoseconds(250'000'000)},
      {"2024-03-05 06:07", kBase - seconds(9)},
      {"2024-03-05T06:07Z", kBase - seconds(9)},
      {"2024-03-05", kBase - hours(6) - minutes(7) - seconds(9)},
  };
  for (const Case& c : cases) {
    auto got = ParseStoreTime(c.text);
    // Stops here on failure, because the next line reads the value.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseStoreTimeTest, RefusesOtherText) {
  // Most are near misses of an accepted form: a day February lacks, a point with no digits, an
  // offset whose colon or zone belongs to the other form.
  for (const char* text :
       {"", "yesterday", "2024-3-5", "2024-02-30", "2024-03-05 24:00:00", "2024-03-05 06:07:60",
        "2024-03-05 06:07:09 +0000", "2024-03-05x", "2024-03-05 06:07:09.",
        "2024-03-05 06:07:09+0200", "2024-03-05 06:07:09 +00:00 UTC", "2024-03-05 06:07:09 UTC"}) {
    auto got = ParseStoreTime(text);
    EXPECT_FALSE(got.has_value()) << "'" << text << "' read as a time";
    // The check above does not end the test, so the error is read only if there is one.
    if (!got) {
      EXPECT_EQ(got.error().kind(), base::ErrorKind::kParse);
    }
  }
}

// A time holds nanoseconds in 64 bits; a year it cannot hold is refused,
// at whatever offset, rather than wrapping round.
TEST(ParseStoreTimeTest, ReadsTheYearsATimeHoldsAndRefusesTheOthers) {
  using std::chrono::sys_days;
  EXPECT_EQ(ParseStoreTime("2262-01-01").value(), Time(sys_days(std::chrono::year(2262) / 1 / 1)));
  EXPECT_EQ(ParseStoreTime("1678-01-01 00:00:00 +0000 UTC").value(),
            Time(sys_days(std::chrono::year(1678) / 1 / 1)));
  // The 64-bit count runs out during 23:47:16 on 2262-04-11 and, at the other end, during 00:12:43
  // on 1677-09-21. In the last text the offset of -00:01 moves the time a minute later still, to
  // 23:48:16 UTC.
  for (const char* text :
       {"2263-01-01", "9999-12-31 23:59:59.999999999 +0000 UTC", "2262-04-11 23:47:17",
        "1677-09-21T00:12:43Z", "0000-01-01 00:00", "2262-04-11T23:47:16.854775808-00:01"}) {
    auto got = ParseStoreTime(text);
    EXPECT_FALSE(got.has_value()) << "'" << text << "' read as a time";
  }
}

TEST(StoreTimeTest, RoundTripsAndSortsAsText) {
  // The last nanosecond before the next second, so the fraction is as large as it gets and yet
  // must sort below a text with none.
  Time earlier = kBase + nanoseconds(999'999'999);
  Time later = kBase + seconds(1);
  for (Time t : {kBase, earlier, later}) {
    auto back = ParseStoreTime(FormatStoreTime(t));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, t);
  }
  // Here the blank after "09" meets a "."; in the next comparison "09" against "10" decides before
  // the fraction is reached.
  EXPECT_LT(FormatStoreTime(kBase), FormatStoreTime(earlier));
  EXPECT_LT(FormatStoreTime(earlier), FormatStoreTime(later));
}

}  // namespace
}  // namespace retrieval::storage
