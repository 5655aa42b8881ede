/*
 * Checks date normalisation directly through a table, then through the attempt list payload that
 * is built from tool arguments. The payload tests compare whole JSON texts, so key order, dropped
 * fields and default paging are all pinned. Errors are compared word for word, including the
 * prefix that names the bad field.
 */
#include "clients/agent/desktop/internal/tools/platform/normalize_date.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/writer.h"
#include "clients/agent/desktop/internal/tools/platform/attempt_list_payload.h"

namespace desktop::tools {
namespace {

using ::testing::StartsWith;

// Covers both accepted forms with either flag, a leap day, a zero offset written as +00:00, and
// near misses such as a stray space or a one-digit month.
TEST(NormalizeDateTest, Table) {
  struct Case {
    std::string_view text;
    bool end_of_day;
    std::string_view want;  // empty: fails
  };
  for (const Case& c :
       std::vector<Case>{{"2026-09-15", false, "2026-09-15T00:00:00Z"},
                         {"2026-09-15", true, "2026-09-15T23:59:59Z"},
                         {"2024-02-29", true, "2024-02-29T23:59:59Z"},
                         {"2026-09-15T10:20:30.987+08:00", false, "2026-09-15T10:20:30+08:00"},
                         {"2026-09-15T10:20:30.987+08:00", true, "2026-09-15T10:20:30+08:00"},
                         {"2026-09-15T10:20:30-05:30", false, "2026-09-15T10:20:30-05:30"},
                         {"2026-09-15T10:20:30+00:00", false, "2026-09-15T10:20:30Z"},
                         {"2026-09-15T10:20:30Z", true, "2026-09-15T10:20:30Z"},
                         {"15/09/2026", false, ""},
                         {"2026-9-15", false, ""},
                         {"2025-02-29", false, ""},
                         {"2026-13-01", false, ""},
                         {" 2026-09-15", false, ""},
                         {"2026-09-15 ", false, ""},
                         {"2026-09-15T25:00:00Z", false, ""},
                         {"", false, ""}}) {
    auto got = NormalizeDate(c.text, c.end_of_day);
    if (c.want.empty()) {
      // The streamed *got is evaluated only when the assertion fails, which is when a value
      // exists.
      ASSERT_FALSE(got) << c.text << " gave " << *got;
      EXPECT_EQ(got.error().message(),
                "invalid date — use ISO date (2026-09-15) or RFC3339 datetime");
    } else {
      ASSERT_TRUE(got) << c.text << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.text;
    }
  }
}

// Flattens success and failure into one string so that each case is a single comparison. The
// decode result is dereferenced unchecked, so args must be valid input.
std::string DatePayload(std::string_view args) {
  auto payload = AttemptListPayload(*DecodeInput(args));
  if (!payload) return "error: " + payload.error().message();
  return base::json::Write(base::json::Value(*payload));
}

TEST(AttemptListPayloadTest, KeepsPositiveIdsAndNormalisesDates) {
  // 12.7 is cut to 12 and the negative chapterId is left out. dateTo gets the last second of its
  // day while dateFrom gets midnight, and absent paging becomes page 1 of size 20.
  EXPECT_EQ(
      DatePayload(
          R"({"goalId":12.7,"chapterId":-3,"dateFrom":"2026-01-02","dateTo":"2026-01-31"})"),
      R"({"goalId":12,"dateFrom":"2026-01-02T00:00:00Z","dateTo":"2026-01-31T23:59:59Z","pageIndex":1,"pageSize":20})");
  // A zero id, an id given as text, an empty date and a date of the wrong type are all dropped
  // without an error.
  EXPECT_EQ(
      DatePayload(
          R"({"goalId":0,"chapterId":"4","dateFrom":"","dateTo":5,"pageIndex":2,"pageSize":50})"),
      R"({"pageIndex":2,"pageSize":50})");
}

TEST(AttemptListPayloadTest, NamesTheBadDateAndPassesPagingErrors) {
  EXPECT_EQ(DatePayload(R"({"dateTo":"yesterday"})"),
            "error: invalid dateTo: invalid date — use ISO date (2026-09-15) or RFC3339 datetime");
  // Both dates are bad here, and the error names dateFrom, so that one is reported first.
  EXPECT_EQ(
      DatePayload(R"({"dateFrom":"2026/01/01","dateTo":"x"})"),
      "error: invalid dateFrom: invalid date — use ISO date (2026-09-15) or RFC3339 datetime");
  // 101 is the first value past the upper limit; the paging error arrives without a field prefix.
  EXPECT_EQ(DatePayload(R"({"pageSize":101})"), "error: pageSize must be between 1 and 100");
}

}  // namespace
}  // namespace desktop::tools
