#include "base/text/unicode.h"

#include <gtest/gtest.h>

namespace base::text {
namespace {

TEST(IsSpaceTest, MatchesTheWhiteSpaceSet) {
  for (char32_t r : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', char32_t{0x85}, char32_t{0xA0},
                     char32_t{0x1680}, char32_t{0x2000}, char32_t{0x200A}, char32_t{0x2028},
                     char32_t{0x2029}, char32_t{0x202F}, char32_t{0x205F}, char32_t{0x3000}}) {
    EXPECT_TRUE(IsSpace(r)) << std::hex << static_cast<uint32_t>(r);
  }
  for (char32_t r : {U'a', char32_t{0}, char32_t{0x1C}, char32_t{0x200B}, char32_t{0x180E},
                     char32_t{0xFEFF}, char32_t{0x200C}, char32_t{0xFFFD}}) {
    EXPECT_FALSE(IsSpace(r)) << std::hex << static_cast<uint32_t>(r);
  }
}

TEST(IsPrintTest, GraphicCharactersAndAsciiSpaceOnly) {
  for (char32_t r : {U' ', U'a', U'~', char32_t{0xE9}, char32_t{0x4E2D}, char32_t{0x1F600},
                     char32_t{0x0301}, char32_t{0xFFFD}, char32_t{0x20AC}}) {
    EXPECT_TRUE(IsPrint(r)) << std::hex << static_cast<uint32_t>(r);
  }
  for (char32_t r :
       {char32_t{0}, U'\n', char32_t{0x7F}, char32_t{0x85}, char32_t{0xA0}, char32_t{0xAD},
        char32_t{0x200B}, char32_t{0x2028}, char32_t{0x3000}, char32_t{0x0378}, char32_t{0xE000},
        char32_t{0xE0001}, char32_t{0x10FFFF}, char32_t{0x110000}}) {
    EXPECT_FALSE(IsPrint(r)) << std::hex << static_cast<uint32_t>(r);
  }
}

}  // namespace
}  // namespace base::text

namespace base::text {
namespace {

TEST(CategoryTest, PunctuationSymbolsControlsAndCJKScripts) {
  struct Case {
    char32_t r;
    bool punct, symbol, control, cjk;
  };
  const Case cases[] = {
      {U'a', false, false, false, false},      {U'_', true, false, false, false},
      {U'-', true, false, false, false},       {U'+', false, true, false, false},
      {U'$', false, true, false, false},       {U'\u0085', false, false, true, false},
      {U'\u00A9', false, true, false, false},  {U'\uFF0C', true, false, false, false},
      {U'\u3002', true, false, false, false},  {U'\u5149', false, false, false, true},
      {U'\u3042', false, false, false, true},  {U'\u30AB', false, false, false, true},
      {U'\uD55C', false, false, false, true},  {U'\uFFFD', false, true, false, false},
      {U'\u00E9', false, false, false, false}, {U'\u30FC', false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.r));
    EXPECT_EQ(IsPunct(c.r), c.punct);
    EXPECT_EQ(IsSymbol(c.r), c.symbol);
    EXPECT_EQ(IsControl(c.r), c.control);
    EXPECT_EQ(IsCJKScript(c.r), c.cjk);
  }
}

}  // namespace
}  // namespace base::text
