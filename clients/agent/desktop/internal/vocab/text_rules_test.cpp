/*
 * Checks the key functions and the effort rule through tables of inputs and expected results,
 * printing the input when a row fails.
 */
#include "clients/agent/desktop/internal/vocab/text_rules.h"

#include <gtest/gtest.h>

namespace desktop::vocab {
namespace {

TEST(TextRulesTest, Keys) {
  struct Case {
    const char* in;
    const char* word_key;
    const char* spell_key;
  };
  // An ideographic space (U+3000) becomes a plain blank in the word key but stays in the spelling
  // key, which drops only the listed separators. The line feed in "two\nlines" differs in the same
  // way.
  const Case cases[] = {
      {"  Cell \t wall\n", "cell wall", "cellwall"},
      {"CELL\u3000WALL", "cell wall", "cell\u3000wall"},
      {"Ice-Cream", "ice-cream", "icecream"},
      {"Don\u2019t", "don\u2019t", "dont"},
      {"snake_case it's", "snake_case it's", "snakecaseits"},
      {"ÉCOLE Straße", "école straße", "écolestraße"},
      {"two\nlines", "two lines", "two\nlines"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WordKey(c.in), c.word_key) << c.in;
    EXPECT_EQ(NormalizeText(c.in), c.word_key) << c.in;
    EXPECT_EQ(SpellKey(c.in), c.spell_key) << c.in;
  }
}

TEST(TextRulesTest, EffortRule) {
  struct Case {
    const char* answer;
    const char* prompt;
    bool ok;
  };
  // The Greek row needs case folding: simple lower-casing turns the last capital sigma into σ,
  // which would not equal the final ς of the prompt.
  const Case cases[] = {
      {"water moving in", "osmosis", true},
      {"  ", "osmosis", false},
      {" OSMOSIS ", "osmosis", false},  // the prompt echoed
      {"ΣΊΣΥΦΟΣ", "σίσυφος", false},    // echoed under case folding
      {"a", "x", false},                // one letter
      {"a!", "x", false},
      {"42", "x", true},    // digits count
      {"水分", "x", true},  // letters of any script
      {"-- ?", "x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EffortOK(c.answer, c.prompt), c.ok) << c.answer;
}

}  // namespace
}  // namespace desktop::vocab
