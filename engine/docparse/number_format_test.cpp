#include "engine/docparse/number_format.h"

#include <gtest/gtest.h>

namespace engine::docparse::internal {
namespace {

struct NumberCase {
  double value;
  const char* format;
  const char* want;
};

TEST(FormatNumber, ShowsWhatASpreadsheetShows) {
  const NumberCase cases[] = {
      {42, "General", "42"},
      {0.1 + 0.2, "General", "0.3"},
      {1.0 / 3, "General", "0.333333333"},
      {123456.789, "General", "123456.789"},
      {-2.5, "General", "-2.5"},
      {123456789012.0, "General", "1.23457E+11"},
      {0.000000000123, "General", "1.23E-10"},
      {3.14159, "0.00", "3.14"},
      {2.5, "0", "3"},
      {0.4, "#", ""},
      {0.5, "#", "1"},
      {0.5, "0.##", "0.5"},
      {7, "0.0#", "7.0"},
      {1234567.891, "#,##0.00", "1,234,567.89"},
      {-1234.5, "#,##0", "-1,235"},
      {-1234.5, "#,##0_);(#,##0)", "(1,235)"},
      {1234.5, "#,##0_);(#,##0)", "1,235 "},
      {0, "0.00;-0.00;\"zero\"", "zero"},
      {1500000, "#,##0.0,,\" M\"", "1.5 M"},
      {0.875, "0.0%", "87.5%"},
      {12345.678, "0.00E+00", "1.23E+04"},
      {0.00012, "0.0E+0", "1.2E-4"},
      {12345, "##0.0E+0", "12.3E+3"},
      {0.1234, "0.00E+00%", "1.23E+01%"},
      {1.25, "# ?/?", "1 1/4"},
      {0.75, "?/4", "3/4"},
      {3.14159265,
       "# ??"
       "?/"
       "???",
       "3 16/113"},
      {0.333, "?/?", "1/3"},
      {5551234567.0, "000-000-0000", "555-123-4567"},
      {42, "\"Total: \"0", "Total: 42"},
      {42, "[Red]0;[Blue]-0", "42"},
      {9.99, "[$\u20ac-407] #,##0.00", "\u20ac 9.99"},
      {45366, "m/d/yyyy", "3/15/2024"},
      {45366, "yyyy-mm-dd", "2024-03-15"},
      {45366, "dddd, mmmm d, yy", "Friday, March 15, 24"},
      {45366, "d-mmm-yy", "15-Mar-24"},
      {45366.75, "h:mm AM/PM", "6:00 PM"},
      {45366.5208333333, "hh:mm:ss", "12:30:00"},
      {1.5, "[h]:mm:ss", "36:00:00"},
      {0.000694444, "mm:ss.0", "01:00.0"},
      {60, "yyyy-mm-dd", "1900-02-29"},
      {59, "yyyy-mm-dd", "1900-02-28"},
      {61, "yyyy-mm-dd", "1900-03-01"},
      {-1, "yyyy-mm-dd", "-1"},
      {5.5, "@", "5.5"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(FormatNumber(c.value, c.format), c.want) << c.value << " as " << c.format;
  }
}

TEST(FormatNumber, Dates1904) {
  EXPECT_EQ(FormatNumber(0, "yyyy-mm-dd", true), "1904-01-01");
  EXPECT_EQ(FormatNumber(43904, "yyyy-mm-dd", true), "2024-03-15");
}

TEST(FormatNumber, BuiltinFormats) {
  EXPECT_EQ(BuiltinNumberFormat(0), "General");
  EXPECT_EQ(BuiltinNumberFormat(14), "m/d/yyyy");
  EXPECT_EQ(BuiltinNumberFormat(100), "General");
  EXPECT_EQ(FormatNumber(0.5, BuiltinNumberFormat(9)), "50%");
}

// Percent signs scale the value a hundredfold each, so a large finite cell
// can overflow only after formatting has begun; such a value reads as the
// extraction writes any value that is not finite.
TEST(FormatNumber, ValuesThatOverflowWhenScaled) {
  const NumberCase cases[] = {
      {1e307, "0.0%", "#NUM!"},
      {1e307, "0.00000000000000000%", "#NUM!"},
      {1e307, "00E+0%%%", "#NUM!"},
      {1e307, "#0E+0%", "#NUM!"},
      {1e306, "0%%", "#NUM!"},
      {-1e307, "0%", "-#NUM!"},
      {-1e307, "0.0%;(0.0%)", "-#NUM!"},
      {-1e307, "#0E+0%", "-#NUM!"},
      {1e307, "\"share \"0%", "#NUM!"},
      {5e-324, "0%", "0%"},
      {5e-324, "0.00E+00", "4.94E-324"},
      {-5e-324, "##0.0E+0", "-4.9E-324"},
      {1e-310, "0.0E+0%", "1.0E-308%"},
      {1e307, "0.0E+0", "1.0E+307"},
      {1.7e308, "##0.0E+0", "170.0E+306"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(FormatNumber(c.value, c.format), c.want) << c.value << " as " << c.format;
  }
  // Still finite after scaling: every digit is written.
  std::string big = FormatNumber(1e306, "0%");
  EXPECT_EQ(big.size(), 310u);
  EXPECT_EQ(big.substr(0, 15), "100000000000000");
  EXPECT_EQ(big.back(), '%');
}

}  // namespace
}  // namespace engine::docparse::internal
