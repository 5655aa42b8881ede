/*
 * Pins the character predicates, the case mappings and EqualFold to hand-picked code points with
 * the expected answers written out, so no ICU is needed. The samples favour edges: the ends of
 * ranges, characters whose class is easy to mistake, and values above U+10FFFF. A failure message
 * or trace names the case at fault.
 */
#include "base/text/unicode.h"

#include <gtest/gtest.h>

namespace base::text {
namespace {

TEST(IsSpaceTest, MatchesTheWhiteSpaceSet) {
  // U+2000 and U+200A are the two ends of the range that IsSpace tests in its default branch; the
  // other values above ASCII are cases of its switch.
  for (char32_t r : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', char32_t{0x85}, char32_t{0xA0},
                     char32_t{0x1680}, char32_t{0x2000}, char32_t{0x200A}, char32_t{0x2028},
                     char32_t{0x2029}, char32_t{0x202F}, char32_t{0x205F}, char32_t{0x3000}}) {
    EXPECT_TRUE(IsSpace(r)) << std::hex << static_cast<uint32_t>(r);
  }
  // U+200B is one past the end of that range, and U+001C is an ASCII control outside '\t'..'\r'.
  for (char32_t r : {U'a', char32_t{0}, char32_t{0x1C}, char32_t{0x200B}, char32_t{0x180E},
                     char32_t{0xFEFF}, char32_t{0x200C}, char32_t{0xFFFD}}) {
    EXPECT_FALSE(IsSpace(r)) << std::hex << static_cast<uint32_t>(r);
  }
}

TEST(IsPrintTest, GraphicCharactersAndAsciiSpaceOnly) {
  // U+0301 is a combining mark, U+20AC a currency symbol, and U+1F600 and U+FFFD are other
  // symbols, so these rows reach the different category groups IsPrint accepts.
  for (char32_t r : {U' ', U'a', U'~', char32_t{0xE9}, char32_t{0x4E2D}, char32_t{0x1F600},
                     char32_t{0x0301}, char32_t{0xFFFD}, char32_t{0x20AC}}) {
    EXPECT_TRUE(IsPrint(r)) << std::hex << static_cast<uint32_t>(r);
  }
  // U+00A0, U+2028 and U+3000 are separators, U+00AD, U+200B and U+E0001 format characters, U+E000
  // is private use and U+0378 unassigned. U+110000 is above kMaxRune and counts as unassigned
  // without a table lookup.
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

// Checks all four predicates on every row, so a row also shows which classes a character does not
// belong to.
TEST(CategoryTest, PunctuationSymbolsControlsAndCJKScripts) {
  struct Case {
    char32_t r;
    bool punct, symbol, control, cjk;
  };
  // '_' and '-' are punctuation while '+' and '$' are symbols. U+FF0C and U+3002 are used in CJK
  // text but are shared between scripts, so their cjk is false.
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
    // The trace prints the code point in decimal: a failure on U+3002 shows 12290.
    SCOPED_TRACE(static_cast<uint32_t>(c.r));
    EXPECT_EQ(IsPunct(c.r), c.punct);
    EXPECT_EQ(IsSymbol(c.r), c.symbol);
    EXPECT_EQ(IsControl(c.r), c.control);
    EXPECT_EQ(IsCJKScript(c.r), c.cjk);
  }
}

}  // namespace
}  // namespace base::text

namespace base::text {
namespace {

TEST(LetterDigitScriptTest, Cases) {
  struct Case {
    char32_t r;
    bool letter, digit;
    Script script;
  };
  // The category and the script come from separate tables, so one does not imply the other: U+30FC
  // is a letter and yet has script kOther. Only decimal digits count as digits, which is why
  // U+2163 and U+00B2 have both flags false.
  const Case cases[] = {
      {U'a', true, false, Script::kOther},
      {U'7', false, true, Script::kOther},
      {U'_', false, false, Script::kOther},
      {U'\u00E9', true, false, Script::kOther},
      {U'\u0661', false, true, Script::kOther},   // Arabic-Indic one
      {U'\uFF13', false, true, Script::kOther},   // fullwidth three
      {U'\u2163', false, false, Script::kOther},  // Roman numeral four: Nl
      {U'\u00B2', false, false, Script::kOther},  // superscript two: No
      {U'\u4E2D', true, false, Script::kHan},
      {U'\u3042', true, false, Script::kHiragana},
      {U'\u30AB', true, false, Script::kKatakana},
      {U'\uD55C', true, false, Script::kHangul},
      {U'\u30FC', true, false, Script::kOther},   // prolonged sound mark: Common
      {U'\u3002', false, false, Script::kOther},  // ideographic full stop: Common
      {U'\U00020000', true, false, Script::kHan},
      {U'\u0301', false, false, Script::kOther},
      {char32_t{0x110000}, false, false, Script::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.r));
    EXPECT_EQ(IsLetter(c.r), c.letter);
    EXPECT_EQ(IsDigit(c.r), c.digit);
    EXPECT_EQ(ScriptOf(c.r), c.script);
  }
}

// Lowercasing and folding use separate tables, and the rows where the last two columns differ show
// that one cannot stand in for the other.
TEST(CaseMappingTest, SimpleLowerAndFold) {
  struct Case {
    char32_t r, lower, fold;
  };
  // U+03C2 is already lowercase but folds to U+03C3, while U+13A0 has a lowercase but folds to
  // itself. U+110000 lies in no range and comes back unchanged.
  const Case cases[] = {
      {U'A', U'a', U'a'},
      {U'a', U'a', U'a'},
      {U'\u00C9', U'\u00E9', U'\u00E9'},
      {U'\u0130', U'i', U'\u0130'},       // dotted capital I: no simple fold
      {U'\u00B5', U'\u00B5', U'\u03BC'},  // micro sign folds to mu
      {U'\u017F', U'\u017F', U's'},       // long s
      {U'\u212A', U'k', U'k'},            // Kelvin sign
      {U'\u0100', U'\u0101', U'\u0101'},  // pairs of capital and small
      {U'\u0101', U'\u0101', U'\u0101'},
      {U'\u00DF', U'\u00DF', U'\u00DF'},  // sharp s folds only in full folding
      {U'\u0391', U'\u03B1', U'\u03B1'},
      {U'\u03C2', U'\u03C2', U'\u03C3'},  // final sigma
      {U'\u0410', U'\u0430', U'\u0430'},
      {U'\u13A0', U'\uAB70', U'\u13A0'},  // Cherokee folds to the capitals
      {U'\uAB70', U'\uAB70', U'\u13A0'},
      {U'\U00010400', U'\U00010428', U'\U00010428'},
      {U'\uFF21', U'\uFF41', U'\uFF41'},
      {U'\u4E2D', U'\u4E2D', U'\u4E2D'},
      {char32_t{0x110000}, char32_t{0x110000}, char32_t{0x110000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.r));
    EXPECT_EQ(SimpleLower(c.r), c.lower);
    EXPECT_EQ(SimpleFold(c.r), c.fold);
  }
}

TEST(EqualFoldTest, Cases) {
  struct Case {
    std::string_view a, b;
    bool want;
  };
  const Case cases[] = {
      {"Hello", "hELLO", true},
      {"\u00C9cole", "\u00E9COLE", true},
      {"\u039A\u0391\u039B\u039F\u03A3", "\u03BA\u03B1\u03BB\u03BF\u03C2", true},
      {"\u212Aelvin", "kelvin", true},
      {"stra\u00DFe", "strasse", false},  // full folding only
      {"abc", "abcd", false},
      {"", "", true},
      {"a\xFF", "A\xFE", true},  // invalid bytes read as U+FFFD
      {"a\xFF", "A\xEF\xBF\xBD", true},
      {"\u4E2D", "\u4E2E", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.want) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace base::text
