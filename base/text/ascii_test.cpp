#include "base/text/ascii.h"

#include <gtest/gtest.h>

namespace base::text {
namespace {

TEST(AsciiTest, EqualFold) {
  EXPECT_TRUE(EqualFoldAscii("Content-Type", "content-TYPE"));
  EXPECT_TRUE(EqualFoldAscii("", ""));
  EXPECT_FALSE(EqualFoldAscii("abc", "abcd"));
  EXPECT_FALSE(EqualFoldAscii("\xC3\xA9", "\xC3\x89"));  // é / É: not ASCII
  EXPECT_FALSE(EqualFoldAscii("[", "{"));                // 0x5B vs 0x7B differ by the case bit
  EXPECT_FALSE(EqualFoldAscii("@", "`"));
}

TEST(AsciiTest, CompareFold) {
  EXPECT_EQ(CompareFoldAscii("ab", "AB"), 0);
  EXPECT_LT(CompareFoldAscii("abc", "ABD"), 0);
  EXPECT_GT(CompareFoldAscii("b", "A"), 0);
  EXPECT_LT(CompareFoldAscii("a", "AB"), 0);
  EXPECT_GT(CompareFoldAscii("Z", "_"), 0);  // 'z' (0x7A) after '_' (0x5F)
  EXPECT_GT(CompareFoldAscii("\xC3", "z"), 0);
}

TEST(AsciiTest, PrefixAndConversion) {
  EXPECT_TRUE(HasPrefixFoldAscii("Bearer token", "bearer "));
  EXPECT_FALSE(HasPrefixFoldAscii("Bear", "bearer"));
  EXPECT_EQ(ToLowerAscii("HeLLo \xC3\x89!"), "hello \xC3\x89!");
  EXPECT_EQ(ToUpperAscii("HeLLo \xC3\xA9!"), "HELLO \xC3\xA9!");
}

}  // namespace
}  // namespace base::text
