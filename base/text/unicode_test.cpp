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
