/*
 * Checks FormatDuration and ParseDuration against fixed texts, each direction with its own table.
 * The formatting rows sit on the unit boundaries and at both ends of the 64-bit range. The parsing
 * rows also cover spellings that formatting does not produce, such as "+1h" and "1.5h", and a last
 * list holds texts that must fail with kParse.
 */
#include "base/text/duration.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace base::text {
namespace {

using namespace std::chrono_literals;

TEST(FormatDurationTest, MatchesGoDurationString) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string want;
  };
  // 999999999ns is the largest value still shown in ms, and one nanosecond more switches to
  // seconds.
  const std::vector<Case> cases = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1us, "1\xC2\xB5s"},
      {1500ns, "1.5\xC2\xB5s"},
      {1ms, "1ms"},
      {300ms, "300ms"},
      {1500us, "1.5ms"},
      {999999999ns, "999.999999ms"},
      {1s, "1s"},
      {1500ms, "1.5s"},
      {1s + 1ns, "1.000000001s"},
      {90s, "1m30s"},
      {2min, "2m0s"},
      {1h, "1h0m0s"},
      {1h + 2min + 3500ms, "1h2m3.5s"},
      {100h, "100h0m0s"},
      {-1500ms, "-1.5s"},
      {-300ms, "-300ms"},
      {-1ns, "-1ns"},
      {std::chrono::nanoseconds(std::numeric_limits<int64_t>::max()), "2562047h47m16.854775807s"},
      {std::chrono::nanoseconds(std::numeric_limits<int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(c.d), c.want) << c.d.count();
  }
}

TEST(ParseDurationTest, ReadsGoDurationTexts) {
  struct Case {
    std::string_view text;
    std::chrono::nanoseconds want;
  };
  // Both code points for the micro sign are read, though only U+00B5 is written.
  const Case cases[] = {
      {"0", 0ns},          {"20s", 20s},
      {"1m30s", 90s},      {"1.5h", 90min},
      {"300ms", 300ms},    {"2us", 2us},
      {"2\xc2\xb5s", 2us}, {"2\xce\xbcs", 2us},
      {"7ns", 7ns},        {"-5s", -5s},
      {"+1h", 1h},         {".5s", 500ms},
      {"1.s", 1s},         {"1h2m3.5s", 3723500ms},
  };
  for (const Case& c : cases) {
    auto got = ParseDuration(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseDurationTest, RefusesMalformedTexts) {
  // "12" and "1.5" lack a unit. The 19 nines overflow while the digits are read, whereas 3000000
  // is a fine number that becomes too large only when multiplied by an hour.
  for (std::string_view text : {"", "s", "12", "1x", "word", "1.5", ".s", "-", "1h 2m",
                                "9999999999999999999h", "3000000h"}) {
    auto got = ParseDuration(text);
    EXPECT_FALSE(got.has_value()) << text;
    if (!got.has_value()) {
      EXPECT_EQ(got.error().kind(), ErrorKind::kParse) << text;
    }
  }
}

}  // namespace
}  // namespace base::text
