/*
 * Tests formatting and parsing of RFC 3339 times, mostly around the single instant kBase. Tables
 * fix the exact text for given offsets and fractions, then the texts that parse and those that
 * must fail with kParse. Further tests check the wording and size of error messages for broken or
 * very long input. The last one feeds formatted times back into the parser and expects the same
 * instant.
 */
#include "base/text/rfc3339.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/scoped_time_zone.h"
#include "base/text/utf8.h"

namespace base::text {
namespace {

using namespace std::chrono_literals;
using std::chrono::sys_days;

// 2024-03-05T06:07:09Z
const Time kBase = Time(sys_days(std::chrono::year(2024) / 3 / 5)) + 6h + 7min + 9s;

TEST(FormatRfc3339Test, Table) {
  struct Case {
    Time t;
    std::chrono::seconds offset;
    bool fraction;
    std::string want;
  };
  // The 20h row crosses midnight and must move the date as well. The 1ns row needs all nine
  // digits, since only trailing zeros may go.
  const std::vector<Case> cases = {
      {Time{}, 0s, false, "1970-01-01T00:00:00Z"},
      {kBase, 0s, false, "2024-03-05T06:07:09Z"},
      {kBase + 500ms, 0s, false, "2024-03-05T06:07:09Z"},
      {kBase + 500ms, 0s, true, "2024-03-05T06:07:09.5Z"},
      {kBase, 0s, true, "2024-03-05T06:07:09Z"},
      {kBase + 123456789ns, 0s, true, "2024-03-05T06:07:09.123456789Z"},
      {kBase + 120ms, 0s, true, "2024-03-05T06:07:09.12Z"},
      {kBase + 1ns, 0s, true, "2024-03-05T06:07:09.000000001Z"},
      {kBase, 8h, false, "2024-03-05T14:07:09+08:00"},
      {kBase + 500ms, 8h, true, "2024-03-05T14:07:09.5+08:00"},
      {kBase, -(5h + 30min), false, "2024-03-05T00:37:09-05:30"},
      {kBase, 20h, false, "2024-03-06T02:07:09+20:00"},
      {kBase, 30s, false, "2024-03-05T06:07:39Z"},  // under a minute of offset prints as Z
      {Time{} - 500ms, 0s, true, "1969-12-31T23:59:59.5Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatRfc3339(c.t, c.offset, c.fraction), c.want) << c.want;
  }
  EXPECT_EQ(FormatRfc3339Utc(kBase + 250ms, true), "2024-03-05T06:07:09.25Z");
}

using ::base::testing::ScopedTimeZone;

TEST(FormatRfc3339Test, LocalUsesTheZoneOffset) {
  {
    // POSIX zone strings count hours west of Greenwich as positive, so "CST-8" is eight hours
    // ahead of UTC. Each zone has its own block, so the first object is destroyed before the
    // second is made.
    ScopedTimeZone tz("CST-8");
    EXPECT_EQ(FormatRfc3339Local(kBase), "2024-03-05T14:07:09+08:00");
    EXPECT_EQ(FormatRfc3339Local(kBase + 5ms, true), "2024-03-05T14:07:09.005+08:00");
  }
  {
    ScopedTimeZone tz("UTC0");
    EXPECT_EQ(FormatRfc3339Local(kBase), "2024-03-05T06:07:09Z");
  }
}

TEST(ParseRfc3339Test, Accepts) {
  struct Case {
    std::string text;
    Time want;
  };
  // The first three rows name one instant in different zones. The ten-digit fraction ends in 99
  // and must give 123456789 ns, which shows that the extra digit is cut and not rounded.
  const std::vector<Case> cases = {
      {"2024-03-05T06:07:09Z", kBase},
      {"2024-03-05T14:07:09+08:00", kBase},
      {"2024-03-05T00:37:09-05:30", kBase},
      {"2024-03-05T06:07:09.5Z", kBase + 500ms},
      {"2024-03-05T06:07:09.000000001Z", kBase + 1ns},
      {"2024-03-05T06:07:09.1234567899Z", kBase + 123456789ns},
      {"2024-02-29T00:00:00Z", Time(sys_days(std::chrono::year(2024) / 2 / 29))},
      {"1970-01-01T00:00:00+00:00", Time{}},
      {"1969-12-31T23:59:59.5Z", Time{} - 500ms},
  };
  for (const auto& c : cases) {
    auto t = ParseRfc3339(c.text);
    ASSERT_TRUE(t) << c.text << ": " << t.error().message();
    EXPECT_EQ(*t, c.want) << c.text;
  }
}

TEST(ParseRfc3339Test, Refuses) {
  // The list moves from wrong layout through bad offsets to fields out of range. The years 0001
  // and 9999 are well formed but do not fit in 64-bit nanoseconds, and "+024" has a sign where a
  // digit must stand.
  for (const char* bad : {"",
                          "2024-03-05",
                          "2024-03-05T06:07:09",
                          "2024-03-05 06:07:09Z",
                          "2024-03-05t06:07:09Z",
                          "2024-03-05T06:07:09z",
                          "2024-03-05T06:07:09.Z",
                          "2024-03-05T06:07:09+0800",
                          "2024-03-05T06:07:09+08",
                          "2024-03-05T06:07:09+24:00",
                          "2024-03-05T06:07:09+08:60",
                          "2024-03-05T06:07:09Zjunk",
                          "2023-02-29T00:00:00Z",
                          "2024-13-01T00:00:00Z",
                          "2024-00-01T00:00:00Z",
                          "2024-04-31T00:00:00Z",
                          "2024-03-05T24:00:00Z",
                          "2024-03-05T23:60:00Z",
                          "2024-03-05T23:59:60Z",
                          "24-03-05T06:07:09Z",
                          "2024-3-05T06:07:09Z",
                          "0001-01-01T00:00:00Z",
                          "9999-12-31T23:59:59Z",
                          "+024-03-05T06:07:09Z"}) {
    auto t = ParseRfc3339(bad);
    // Ends the test on an unexpected success, since error() is read next.
    ASSERT_FALSE(t) << bad;
    EXPECT_EQ(t.error().kind(), ErrorKind::kParse);
    EXPECT_TRUE(t.error().message().starts_with("parse time \"")) << t.error().message();
  }
}

// The refused text is quoted into the message: bytes that are not UTF-8 (a
// sequence cut short at the end, a lead byte that never starts one) come out
// escaped, and a long text is cut, so the message stays short valid UTF-8.
TEST(ParseRfc3339Test, QuotesRefusedTextSafely) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Each expected text runs past the closing quote to the colon, so extra bytes inside the literal
  // would fail the match. The last row is a valid time followed by a cut sequence and is refused
  // for its trailing bytes.
  const std::vector<Case> cases = {
      {"\xcc", R"(parse time "\xcc": )"},
      {"\xc0", R"(parse time "\xc0": )"},
      {"2024-03-05T06:07:09Z\xe2\x82", R"(parse time "2024-03-05T06:07:09Z\xe2\x82": )"},
  };
  for (const Case& c : cases) {
    // A heap block of exactly the text's size, so reading past it is caught.
    std::vector<char> bytes(c.text.begin(), c.text.end());
    // The view carries an explicit length because the vector has no terminating zero.
    auto t = ParseRfc3339(std::string_view(bytes.data(), bytes.size()));
    ASSERT_FALSE(t);
    EXPECT_TRUE(t.error().message().starts_with(c.want)) << t.error().message();
    EXPECT_TRUE(IsValidUtf8(t.error().message())) << t.error().message();
  }
  // The first four digits pass as a year, then the missing dash refuses the text. Only 256 of the
  // 100000 bytes are quoted, which with the fixed wording stays under 400.
  auto t = ParseRfc3339(std::string(100000, '9'));
  ASSERT_FALSE(t);
  EXPECT_LT(t.error().message().size(), 400U);
}

TEST(ParseRfc3339Test, RoundTripsFormattedTimes) {
  // Offsets here are whole minutes, as the text has no place for seconds. The last one is minus
  // three and a half hours.
  for (std::chrono::seconds offset : {0s, 3600s * 8, -(3600s * 3 + 1800s)}) {
    // One nanosecond before the epoch checks the borrow: it prints as 23:59:59.999999999 and is
    // read as -1 s plus 999999999 ns.
    for (Time t : {kBase, kBase + 1ns, kBase + 999999999ns, Time{} - 1ns}) {
      // The fraction must be requested, or the nanoseconds would be lost before parsing.
      auto back = ParseRfc3339(FormatRfc3339(t, offset, true));
      ASSERT_TRUE(back);
      EXPECT_EQ(*back, t);
    }
  }
}

}  // namespace
}  // namespace base::text
