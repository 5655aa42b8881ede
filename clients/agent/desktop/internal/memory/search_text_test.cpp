#include "clients/agent/desktop/internal/memory/search_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace desktop::memory {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SplitTokensTest, SeparatesAtAsciiPunctuationAndSpace) {
  EXPECT_THAT(SplitTokens("Math, 2024!"), ElementsAre("Math", "2024"));
  EXPECT_THAT(SplitTokens("???"), IsEmpty());
  EXPECT_THAT(SplitTokens(""), IsEmpty());
  EXPECT_THAT(SplitTokens("snake_case\tword\n"), ElementsAre("snake", "case", "word"));
  EXPECT_THAT(SplitTokens("\"quoted\" OR (x*) -y ^z col:val"),
              ElementsAre("quoted", "OR", "x", "y", "z", "col", "val"));
}

TEST(SplitTokensTest, NonAsciiAndInvalidBytesBelongToTokens) {
  // U+3000 (ideographic space) and the full-width comma are above U+007F.
  EXPECT_THAT(SplitTokens("我喜欢 数学，物理"), ElementsAre("我喜欢", "数学，物理"));
  EXPECT_THAT(SplitTokens("café\xff!x"), ElementsAre("café\xff", "x"));
  EXPECT_THAT(SplitTokens("a\xe3\x80\x80"
                          "b"),
              ElementsAre("a\xe3\x80\x80"
                          "b"));
}

TEST(FtsQueryTest, JoinsBareTokens) {
  EXPECT_EQ(FtsQuery({"Math", "2024"}, "AND"), "Math AND 2024");
  EXPECT_EQ(FtsQuery({"tea", "OR", "NOT"}, "OR"), "tea OR OR OR NOT");
  EXPECT_EQ(FtsQuery({"数学"}, "AND"), "数学");
  EXPECT_EQ(FtsQuery({}, "AND"), "");
}

TEST(SameMemoryTest, OnlyEqualOrCaseFoldEqual) {
  EXPECT_TRUE(SameMemory("math", " Math "));
  EXPECT_TRUE(SameMemory("ΣΊΣΥΦΟΣ", "σίσυφος"));
  EXPECT_FALSE(SameMemory("A", "A*"));
  EXPECT_FALSE(SameMemory("physics", "not physics"));
  EXPECT_FALSE(SameMemory("", ""));
}

TEST(SimilarMemoryTest, Cases) {
  struct Case {
    const char* stored;
    const char* fresh;
    bool similar;
  } cases[] = {
      {"math", "Math", true},
      {"math", "mathematics", true},  // containment either way
      {"mathematics", " MATH ", true},
      {"math", "physics", false},
      {"", "", false},  // empty never matches
      {"   ", "math", false},
      {"Straße", "STRASSE", false},  // simple folding only
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},
      {"\u212a", "k", true},  // Kelvin sign folds to k
      {"enc:AAAA", "math", false},
      {"数学", "我喜欢数学", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SimilarMemory(c.stored, c.fresh), c.similar) << c.stored << " / " << c.fresh;
  }
}

}  // namespace
}  // namespace desktop::memory
