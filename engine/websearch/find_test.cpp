/*
 * Exercises Find, which turns search terms into passages cut from a text, together with the
 * internal steps it can be checked against: literal and fuzzy span search, tokenizing, edit
 * distance and window expansion. Spans hold byte offsets into the original text, while passage
 * offsets and lengths are in code points, so many cases use multi-byte characters to keep the two
 * apart. Fixed examples pin the limits on context, passage count and budget. A closing property
 * test runs random texts through the same path, from spans to windows to passages.
 */
#include "engine/websearch/find.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "base/text/utf8.h"
#include "engine/websearch/types.h"

namespace engine::websearch {
namespace {

using internal::Span;
using ::testing::ElementsAre;

std::vector<size_t> Starts(const std::vector<Span>& spans) {
  std::vector<size_t> out;
  for (const Span& s : spans) out.push_back(s.start);
  return out;
}

// Cycles through the letters a to g without a space, so n is both the byte and the code point
// count, and terms such as "key", "needle" or "omega" cannot occur in it by accident.
std::string Filler(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>('a' + i % 7));
  return out;
}

TEST(ParseFindModeTest, ModesInAnyCase) {
  // An empty mode is accepted and means the default, case-insensitive search.
  EXPECT_EQ(*ParseFindMode(""), FindMode::kCaseInsensitive);
  EXPECT_EQ(*ParseFindMode("  Fuzzy "), FindMode::kFuzzy);
  EXPECT_EQ(*ParseFindMode("EXACT"), FindMode::kExact);
  EXPECT_EQ(*ParseFindMode("case-insensitive"), FindMode::kCaseInsensitive);
  auto bad = ParseFindMode("regex");
  // Must stop the test here, because error() is read next.
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(),
            "findMode must be exact, case-insensitive or fuzzy (got \"regex\")");
}

TEST(LiteralSpansTest, NonOverlappingOccurrences) {
  EXPECT_THAT(Starts(internal::LiteralSpans("abab", "ab", false)), ElementsAre(0, 2));
  // The search resumes after the end of a match, so "aa" in "aaaa" is found at 0 and 2 but not at
  // 1.
  EXPECT_THAT(Starts(internal::LiteralSpans("aaaa", "aa", false)), ElementsAre(0, 2));
  EXPECT_THAT(Starts(internal::LiteralSpans("aaaa", "aa", true)), ElementsAre(0, 2));
  // An empty term gives no spans, rather than one at every position.
  EXPECT_TRUE(internal::LiteralSpans("abc", "", true).empty());
  EXPECT_THAT(Starts(internal::LiteralSpans("xAbAB", "ab", true)), ElementsAre(1, 3));
  EXPECT_TRUE(internal::LiteralSpans("xAbAB", "ab", false).empty());
}

// Lower-casing changes byte lengths here; spans must cover the original bytes.
TEST(LiteralSpansTest, FoldedSpansKeepOriginalBytes) {
  struct Case {
    std::string text;
    std::string term;
    size_t start, end;
  };
  // Offsets are in bytes of the unfolded text. In the first case "x " takes 2 bytes, the sign 3
  // and "elvin" 5, so the span is 2 to 10. The third case puts the odd character in the term, so
  // the term has to be folded as well.
  const std::vector<Case> cases = {
      {"x \xe2\x84\xaa"
       "elvin y",
       "kelvin", 2, 10},                          // Kelvin sign: 3 bytes, lowers to "k"
      {"ab \xc4\xb0stanbul", "istanbul", 3, 12},  // U+0130: 2 bytes, lowers to "i"
      {"\xc4\xb0\xc4\xb0 KELVIN",
       "\xe2\x84\xaa"
       "elvin",
       5, 11},
      {"caf\xc3\x89!", "caf\xc3\xa9", 0, 5},
  };
  for (const Case& c : cases) {
    auto spans = internal::LiteralSpans(c.text, c.term, true);
    ASSERT_EQ(spans.size(), 1u) << c.text;
    EXPECT_EQ(spans[0].start, c.start) << c.text;
    EXPECT_EQ(spans[0].end, c.end) << c.text;
    // The span reports the term as the caller wrote it, not the spelling found in the text.
    EXPECT_EQ(spans[0].match, c.term);
  }
}

TEST(FindTest, DuplicateTermsAreSearchedOnce) {
  const std::string text = "Photosynthesis makes sugar. photosynthesis again.";
  FindResult r = Find(text, {"Photosynthesis", "photosynthesis "}, FindMode::kCaseInsensitive, 0);
  EXPECT_EQ(r.total_matches, 2);
  // Terms are compared trimmed and without regard to case even in exact mode: the second spelling
  // does occur in the text, yet only the first term is searched, giving 1.
  FindResult exact = Find(text, {"Photosynthesis", "photosynthesis "}, FindMode::kExact, 0);
  EXPECT_EQ(exact.total_matches, 1);
  EXPECT_EQ(exact.passages[0].match, "Photosynthesis");
  // Blank terms are dropped, and having nothing to search for is an empty result, not a truncated
  // one.
  FindResult none = Find(text, {"", "  "}, FindMode::kExact, 0);
  EXPECT_EQ(none.total_matches, 0);
  EXPECT_TRUE(none.passages.empty());
  EXPECT_FALSE(none.truncated);
}

TEST(FindTest, ShortTextIsOnePassageFromOffsetZero) {
  std::string text = "The   cell\twall is made\nof cellulose fibres, mostly.";
  FindResult r = Find(text, {"wall"}, FindMode::kCaseInsensitive, 0);
  ASSERT_EQ(r.passages.size(), 1u);
  // The text is shorter than the context on either side of the match, so the window is the whole
  // text, with its whitespace collapsed.
  EXPECT_EQ(r.passages[0].text, Collapse(text));
  EXPECT_EQ(r.passages[0].offset, 0);
  EXPECT_EQ(r.passages[0].match, "wall");
  EXPECT_EQ(r.total_matches, 1);
  EXPECT_EQ(r.returned_matches, 1);
  EXPECT_FALSE(r.truncated);
}

TEST(FindTest, NearbyMatchesMergeAndCountAsTruncated) {
  // The needles start at 500 and 606. Their windows overlap, so one passage covers both, and
  // returning 1 of 2 matches counts as truncated.
  std::string text = Filler(500) + "NEEDLE" + Filler(100) + "NEEDLE" + Filler(500);
  FindResult r = Find(text, {"needle"}, FindMode::kCaseInsensitive, 0);
  EXPECT_EQ(r.total_matches, 2);
  EXPECT_EQ(r.returned_matches, 1);
  EXPECT_TRUE(r.truncated);
}

TEST(FindTest, WindowStartsThreeHundredNinetyNineBeforeTheMatch) {
  // Two-byte characters before the match so byte and code point offsets differ.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "\xc3\xa9";
  text += "MATCH";
  text += Filler(1000);
  FindResult r = Find(text, {"match"}, FindMode::kCaseInsensitive, 0);
  ASSERT_EQ(r.passages.size(), 1u);
  // 601 in code points; the same place is byte 1202, since each character before it takes two
  // bytes.
  EXPECT_EQ(r.passages[0].offset, 1000 - 399);
  // 399 before, the 5-character match, 399 after.
  EXPECT_EQ(Utf8RuneCount(r.passages[0].text), 399u + 5 + 399);
}

TEST(FindTest, MatchesAtTheEdgesIncludeFirstAndLastCharacters) {
  // The matches lie some 2000 characters apart, more than two contexts of 399, so the windows stay
  // separate and are clipped at the ends of the text.
  std::string text = "Zebra " + Filler(2000) + " omega";
  FindResult r = Find(text, {"zebra", "omega"}, FindMode::kCaseInsensitive, 0);
  ASSERT_EQ(r.passages.size(), 2u);
  EXPECT_EQ(r.passages[0].offset, 0);
  EXPECT_TRUE(r.passages[0].text.starts_with("Zebra"));
  EXPECT_TRUE(r.passages[1].text.ends_with("omega"));
}

TEST(FindTest, TwentyPassagesAtMost) {
  std::string text;
  for (int i = 0; i < 25; ++i) text += Filler(900) + " key ";
  // Keys are 905 characters apart, so no windows merge. Twenty windows of 399 + 3 + 399 need
  // 16,020 code points, well inside the budget, which leaves the passage count as the limit that
  // applies.
  FindResult r = Find(text, {"key"}, FindMode::kExact, 100'000);
  EXPECT_EQ(r.total_matches, 25);
  EXPECT_EQ(r.passages.size(), 20u);
  EXPECT_TRUE(r.truncated);
}

TEST(FindTest, BudgetCutsTheFirstPassage) {
  // The text is 705 characters and fits in one window, so only the budget of 100 can shorten it.
  std::string text = Filler(350) + " key " + Filler(350);
  FindResult r = Find(text, {"key"}, FindMode::kExact, 100);
  ASSERT_EQ(r.passages.size(), 1u);
  EXPECT_EQ(Utf8RuneCount(r.passages[0].text), 100u);
  EXPECT_TRUE(r.truncated);
}

TEST(FindTest, WindowTextIsCappedAtOneThousandCodePoints) {
  std::string text =
      Filler(2000) + " a " + Filler(300) + " a " + Filler(300) + " a " + Filler(2000);
  // The filler contains "a" at every seventh position too, so neighbouring windows overlap
  // throughout the text.
  FindResult r = Find(text, {"a"}, FindMode::kExact, 0);
  for (const Passage& p : r.passages) EXPECT_LE(Utf8RuneCount(p.text), 1000u);
}

TEST(FuzzySpansTest, TokensWithEditsPerLength) {
  const std::string para = "We measured Photosynthesys at a high rate today.";
  // Both tokens match with one edit: "Photosynthesys" differs in one letter, and "rates" has 5
  // bytes, enough to allow the missing "s".
  auto spans = internal::FuzzySpans(para, "photosynthesis rates");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].start, para.find("Photosynthesys"));
  // A fuzzy span covers just the first byte of the first matching token; it marks a place, not an
  // extent.
  EXPECT_EQ(spans[0].end, spans[0].start + 1);
  EXPECT_EQ(spans[0].match, "photosynthesis rates");
  // "rate" is 4 bytes: no edit allowed, so "rates" in the text does not match it.
  EXPECT_TRUE(internal::FuzzySpans("Photosynthesys rates", "photosynthesis rate").empty());
}

TEST(FuzzySpansTest, RequiredShareOfTokens) {
  // the, cell, wall: 2 of 3 needed; cell allows no edit.
  EXPECT_EQ(internal::FuzzySpans("the cel wall", "the cell wall").size(), 1u);
  // Only "wall" matches, 1 of 3 tokens, which is below the required 2.
  EXPECT_TRUE(internal::FuzzySpans("a cel wall", "the cell wall").empty());
  // Tokens are lower-cased, lose their punctuation, and single letters are left out.
  EXPECT_THAT(internal::QueryTokens("The cell, wall! x"), ElementsAre("the", "cell", "wall"));
  EXPECT_EQ(internal::MaxEdits("rate"), 0);
  // One edit is allowed from 5 bytes and two from 9, as the neighbouring lengths 4 and 8 show.
  EXPECT_EQ(internal::MaxEdits("rates"), 1);
  EXPECT_EQ(internal::MaxEdits("abcdefgh"), 1);
  EXPECT_EQ(internal::MaxEdits("abcdefghi"), 2);
}

TEST(FuzzySpansTest, OneSpanPerParagraph) {
  // The first two lines form one paragraph and yield one span although both hold the word. A line
  // of blanks still separates paragraphs.
  std::string text = "alpha beta\nalpha again\n\n  \nbeta alpha\n";
  auto spans = internal::FuzzySpans(text, "alpha");
  EXPECT_THAT(Starts(spans), ElementsAre(0, text.find("beta alpha") + 5));
}

TEST(FuzzySpansTest, UnspacedCjkAndSingleLettersAreLiteral) {
  const std::string han =
      "\xe5\x85\x89\xe5\x90\x88\xe4\xbd\x9c\xe7\x94\xa8";  // four Han characters
  std::string text = "xx " + han + " yy";
  EXPECT_TRUE(internal::IsUnspacedCJK(han));
  auto spans = internal::FuzzySpans(text, han);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].start, 3u);
  // Unlike a token match, this span covers the whole term: 12 bytes, from 3 to 15.
  EXPECT_EQ(spans[0].end, 3u + han.size());
  // A single letter leaves no tokens, so the search falls back to a literal one that ignores case.
  EXPECT_THAT(Starts(internal::FuzzySpans("a b A", "a")), ElementsAre(0, 4));
}

TEST(EditDistanceTest, Table) {
  struct Case {
    std::u32string a, b;
    int edits;
    bool want;
  };
  const std::vector<Case> cases = {
      {U"kitten", U"sitting", 2, false},
      {U"kitten", U"sitting", 3, true},
      {U"abc", U"abc", 0, true},
      {U"abc", U"abd", 0, false},
      {U"abc", U"ab", 1, true},
      {U"abcd", U"ab", 1, false},
      {U"", U"a", 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::WithinEditDistance(c.a, c.b, c.edits), c.want);
  }
}

// Random texts with multi-byte characters: every window begins and ends on
// a character boundary and every offset equals the code points before it.
TEST(FindPropertyTest, WindowsOnBoundariesOffsetsInCodePoints) {
  // Mixes characters of one to four bytes, including some whose lower case has another byte
  // length, and whitespace that Collapse shortens.
  const std::vector<std::string> alphabet = {
      "a", "b", " ", "\n", "\xc3\xa9", "\xe2\x84\xaa", "\xc4\xb0", "\xf0\x9f\x98\x80", "K", "k"};
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    std::string text;
    int n = static_cast<int>(rng() % 2000);
    for (int i = 0; i < n; ++i) text += alphabet[rng() % alphabet.size()];
    std::string term = alphabet[rng() % alphabet.size()] + alphabet[rng() % alphabet.size()];
    for (FindMode mode : {FindMode::kExact, FindMode::kCaseInsensitive, FindMode::kFuzzy}) {
      std::vector<Span> spans;
      if (mode == FindMode::kFuzzy) {
        spans = internal::FuzzySpans(text, term);
      } else {
        spans = internal::LiteralSpans(text, term, mode == FindMode::kCaseInsensitive);
      }
      for (const Span& s : spans) {
        auto [start, end] = internal::ExpandToContext(text, s.start, s.end);
        ASSERT_LE(start, s.start);
        ASSERT_GE(end, s.end);
        // A byte of the form 10xxxxxx continues a character, so a window may not begin there.
        ASSERT_TRUE(start == 0 || (static_cast<unsigned char>(text[start]) & 0xC0) != 0x80);
        ASSERT_TRUE(end == text.size() || (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80);
        ASSERT_LE(base::text::RuneCount(text.substr(start, s.start - start)), 399u);
      }
      FindResult r = Find(text, {term}, mode, 0);
      for (const Passage& p : r.passages) {
        ASSERT_TRUE(base::text::IsValidUtf8(p.text));
        // The offset names the window's first code point in the text.
        auto [prefix, cut] = TruncateRunes(text, p.offset);
        ASSERT_LE(static_cast<size_t>(p.offset), Utf8RuneCount(text));
        // The prefix holds p.offset code points, so its byte size is where the passage should
        // begin.
        std::string rest = Collapse(text.substr(prefix.size()));
        // Only the start is compared, as the rest of the text runs on past the window. Eight bytes
        // may split a character, which does not matter to a bytewise comparison.
        std::string_view head = std::string_view(p.text).substr(0, 8);
        ASSERT_TRUE(std::string_view(rest).starts_with(head)) << "offset " << p.offset;
        (void)cut;
      }
    }
  }
}

}  // namespace
}  // namespace engine::websearch
