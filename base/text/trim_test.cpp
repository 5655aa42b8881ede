/*
 * Runs each input through all three trim functions, so one row shows which end each of them
 * touches and which it leaves alone.
 */
#include "base/text/trim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base::text {
namespace {

TEST(TrimSpaceTest, Table) {
  struct Case {
    std::string input;
    std::string both;
    std::string left;
    std::string right;
  };
  // U+00A0 and U+3000 are white space and take more than one byte each; U+200B is not, so the row
  // built from it must come back whole.
  const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", zwsp = "\xE2\x80\x8B";
  const std::vector<Case> cases = {
      {"", "", "", ""},
      {" \t\n\v\f\r", "", "", ""},
      {"  a b \r\n", "a b", "a b \r\n", "  a b"},
      {nbsp + "x" + ideographic, "x", "x" + ideographic, nbsp + "x"},
      {"\xE2\x80\xA8x\xC2\x85", "x", "x\xC2\x85", "\xE2\x80\xA8x"},
      {zwsp + "x" + zwsp, zwsp + "x" + zwsp, zwsp + "x" + zwsp, zwsp + "x" + zwsp},
      {" \xFF ", "\xFF", "\xFF ", " \xFF"},
      {" \xC2", "\xC2", "\xC2", " \xC2"},  // truncated sequence is not space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimSpace(c.input), c.both) << c.input;
    EXPECT_EQ(TrimLeftSpace(c.input), c.left) << c.input;
    EXPECT_EQ(TrimRightSpace(c.input), c.right) << c.input;
  }
}

}  // namespace
}  // namespace base::text
