// Passages from document text: packing, overlap, oversized passages, and
// text in Chinese and mixed scripts.
#include "clients/agent/desktop/internal/knowledge/chunker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "base/text/trim.h"
#include "base/text/utf8.h"
#include "clients/agent/desktop/internal/knowledge/byte_estimate.h"

namespace desktop::knowledge {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// `n` words of `word`, single blanks between them.
std::string Words(size_t n, std::string_view word) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out.push_back(' ');
    out.append(word);
  }
  return out;
}

std::string Repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out.append(unit);
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

// Every passage is trimmed, non-empty, valid UTF-8 where the input was, and
// within the hard limit.
void ExpectSound(const Chunker& c, const std::vector<std::string>& passages) {
  for (size_t i = 0; i < passages.size(); ++i) {
    const std::string& p = passages[i];
    EXPECT_FALSE(p.empty()) << "passage " << i;
    EXPECT_EQ(base::text::TrimSpace(p), p) << "passage " << i << " is not trimmed";
    EXPECT_TRUE(base::text::IsValidUtf8(p)) << "passage " << i << " cuts a character";
    EXPECT_LE(c.TokenCount(p), c.max_chunk_tokens()) << "passage " << i;
  }
}

TEST(EstimateTokensTest, IsBytesDividedByFour) {
  EXPECT_EQ(EstimateTokens("abc"), 0);
  EXPECT_EQ(EstimateTokens(std::string(2048, 'a')), 512);
  EXPECT_EQ(EstimateTokens(std::string(32771, 'a')), 8192);
  EXPECT_EQ(EstimateTokens(std::string(32772, 'a')), 8193);
  EXPECT_EQ(EstimateTokens("细胞膜"), 2);  // 9 bytes
}

TEST(ChunkerTest, DefaultsAndSetMaxTokens) {
  Chunker c;
  EXPECT_EQ(c.max_tokens(), 512);
  EXPECT_EQ(c.max_chunk_tokens(), 8192);
  EXPECT_EQ(c.overlap(), 100);
  c.SetMaxTokens(300);
  EXPECT_EQ(c.max_tokens(), 300);
  EXPECT_EQ(c.overlap(), 60);
  EXPECT_EQ(c.max_chunk_tokens(), 8192);
  c.SetMaxTokens(4);
  EXPECT_EQ(c.overlap(), 0);
}

TEST(ChunkerTest, TokenCountUsesTheInjectedEstimate) {
  Chunker c({.chunk_token = [](std::string_view t) { return int64_t(t.size()); }});
  EXPECT_EQ(c.TokenCount("abcdef"), 6);
}

TEST(ChunkerTest, BlankTextGivesNoPassages) {
  Chunker c;
  for (const char* text : {"", " ", "\n\n\n", " \t\r\n\r\n \u3000\n\n\u00a0"}) {
    EXPECT_THAT(c.Split(text), IsEmpty()) << "'" << text << "'";
  }
}

TEST(ChunkerTest, ParagraphsEndAtBlankLinesAfterCrLf) {
  // One passage per paragraph, nothing carried over.
  Chunker c({.max_tokens = 0, .overlap = 0});
  EXPECT_THAT(c.Split("a\r\n\r\nb\nc\n\n\nd\r\re"), ElementsAre("a", "b\nc", "d\r\re"));
  EXPECT_THAT(c.Split("x\n\n\n\ny\r"), ElementsAre("x", "y"));
  EXPECT_THAT(c.Split("x\r\n\ny\n\r\nz\r\r\n\r\nw"), ElementsAre("x", "y", "z", "w"));
}

// The passages of a text read in pieces are those of the whole text, wherever
// the pieces are cut: between CR and LF, inside a blank line, inside a
// character, at the start and at the end.
TEST(ChunkerTest, StreamGivesSplitsPassagesWhereverTheTextIsCut) {
  const std::string long_words = Words(300, "membrane");
  const struct {
    const char* name;
    std::string text;
    ChunkerOptions options;
  } cases[] = {
      {"crlf and blank lines",
       "a\r\n\r\nb\nc\n\n\nd\r\re\r\n\r\n\r\n",
       {.max_tokens = 0, .overlap = 0}},
      {"short paragraphs packed",
       "  One.\r\n\r\n  Two two.\n\n\n\nThree\n\nFour\r",
       {.max_tokens = 4, .overlap = 1}},
      {"overlap",
       Join({long_words, long_words, "end"}, "\n\n"),
       {.max_tokens = 200, .overlap = 20}},
      {"chinese",
       Join({Repeat("细胞膜的结构。", 40), Repeat("离子通道", 30), "完"}, "\n\n"),
       {.max_tokens = 64, .overlap = 5}},
      {"oversized",
       Repeat("Sentence one two three. ", 40),
       {.max_tokens = 16, .max_chunk_tokens = 20, .overlap = 2}},
      {"blank", " \r\n\r\n \u3000\n\n", {}},
  };
  for (const auto& test : cases) {
    Chunker c(test.options);
    const std::vector<std::string> whole = c.Split(test.text);
    ASSERT_FALSE(whole.empty() && std::string_view(test.name) != "blank") << test.name;
    Chunker::Stream stream(c);
    for (size_t cut = 0; cut <= test.text.size(); ++cut) {
      std::vector<std::string> got;
      stream.Add(std::string_view(test.text).substr(0, cut), got);
      stream.Add(std::string_view(test.text).substr(cut), got);
      stream.Finish(got);
      EXPECT_EQ(got, whole) << test.name << ", cut at " << cut;
    }
    std::vector<std::string> bytes;
    for (const char b : test.text) stream.Add(std::string_view(&b, 1), bytes);
    stream.Finish(bytes);
    EXPECT_EQ(bytes, whole) << test.name << ", byte by byte";
  }
}

// A passage comes out once the text after it shows it is complete, not only
// at the end.
TEST(ChunkerTest, StreamHandsOutPassagesBeforeTheEnd) {
  Chunker c({.max_tokens = 4, .overlap = 0});
  Chunker::Stream stream(c);
  std::vector<std::string> got;
  stream.Add("first paragraph here\n", got);
  EXPECT_THAT(got, IsEmpty());
  stream.Add("\nsecond paragraph here\n\nthird", got);
  EXPECT_THAT(got, ElementsAre("first paragraph here"));
  stream.Finish(got);
  EXPECT_THAT(got, ElementsAre("first paragraph here", "second paragraph here", "third"));
}

TEST(ChunkerTest, ShortParagraphsShareOnePassageWithTheirLineBreaks) {
  Chunker c;
  EXPECT_THAT(c.Split("  First line\nsecond line.\r\n\r\n  Next paragraph.  \n\n\n\n"),
              ElementsAre("First line\nsecond line.\n\nNext paragraph."));
}

TEST(ChunkerTest, ThreeLongParagraphsOverlapByTheLastHundredWords) {
  // 1000 bytes each: 200 words of "abcd" (999 bytes) and one more letter.
  std::string p1 = Words(200, "abcd") + "x";
  std::string p2 = Words(200, "efgh") + "y";
  std::string p3 = Words(200, "ijkl") + "z";
  ASSERT_EQ(p1.size(), 1000u);
  Chunker c;
  auto passages = c.Split(p1 + "\n\n" + p2 + "\n\n" + p3);
  ASSERT_EQ(passages.size(), 2u);
  EXPECT_EQ(passages[0], p1 + "\n\n" + p2);
  EXPECT_EQ(EstimateTokens(passages[0]), 500);
  std::string tail = Words(99, "efgh") + " efghy";
  EXPECT_EQ(passages[1], tail + "\n\n" + p3);
  ExpectSound(c, passages);
}

TEST(ChunkerTest, AShortPassageIsCarriedWhole) {
  // 600-byte paragraphs of few words: each flush carries the whole passage
  // while it stays within half the target.
  Chunker c;
  c.SetMaxTokens(200);                         // tail cap 100 tokens = 403 bytes
  std::string a = Words(3, Repeat("a", 99));   // 299 bytes
  std::string b = Words(3, Repeat("b", 199));  // 599 bytes
  auto passages = c.Split(a + "\n\n" + b);
  ASSERT_EQ(passages.size(), 2u);
  EXPECT_EQ(passages[0], a);
  EXPECT_EQ(passages[1], a + "\n\n" + b);  // a's 3 words are within the overlap of 40
}

TEST(ChunkerTest, ChineseParagraphsOverlapWithoutGrowing) {
  // Paragraphs without blanks are one word each; 300 characters = 900 bytes.
  std::vector<std::string> paragraphs;
  const char* kHan[] = {"细", "胞", "膜", "光", "合", "作", "用", "叶", "绿", "体"};
  for (int i = 0; i < 20; ++i) paragraphs.push_back(Repeat(kHan[i % 10], 300));
  Chunker c;
  auto passages = c.Split(Join(paragraphs, "\n\n"));
  ExpectSound(c, passages);
  ASSERT_EQ(passages.size(), 19u);
  for (size_t i = 0; i < passages.size(); ++i) {
    // Two paragraphs each: the previous one carried over, then the next.
    EXPECT_EQ(passages[i], paragraphs[i] + "\n\n" + paragraphs[i + 1]) << "passage " << i;
    EXPECT_LE(c.TokenCount(passages[i]), c.max_tokens());
  }
}

TEST(ChunkerTest, LongTailIsCutAtACharacterBoundary) {
  // One 2000-character Chinese paragraph, then a short one: the tail keeps
  // the end of the long paragraph within half the target.
  std::string big = Repeat("光合作用", 500);  // 6000 bytes
  Chunker c;
  auto passages = c.Split(big + "\n\n" + "结束。");
  ASSERT_EQ(passages.size(), 2u);
  EXPECT_EQ(passages[0], big);
  std::string_view second = passages[1];
  ASSERT_TRUE(second.ends_with("\n\n结束。"));
  std::string_view tail = second.substr(0, second.size() - std::string_view("\n\n结束。").size());
  EXPECT_LE(EstimateTokens(tail), 256);
  EXPECT_GE(EstimateTokens(tail), 255);
  EXPECT_TRUE(big.ends_with(tail));
  EXPECT_TRUE(base::text::IsValidUtf8(tail));
}

TEST(ChunkerTest, MixedScriptsKeepWordsAndCharactersWhole) {
  std::string en = Words(120, "photosynthesis");
  std::string zh = Repeat("植物通过光合作用制造养分。", 40);
  std::string mixed = Repeat("ATP 与 NADPH 在 Calvin cycle 中被消耗, ", 30) + "完。";
  Chunker c;
  c.SetMaxTokens(256);
  auto passages = c.Split(en + "\n\n" + zh + "\n\n" + mixed + "\n\n" + en);
  ExpectSound(c, passages);
  ASSERT_GE(passages.size(), 3u);
  // Nothing of the text is lost: each paragraph appears inside some passage.
  for (const std::string& p : {en, zh, mixed}) {
    bool found = false;
    for (const std::string& passage : passages)
      found = found || passage.find(p) != std::string::npos;
    EXPECT_TRUE(found) << p.substr(0, 30);
  }
}

TEST(ChunkerTest, OversizedParagraphIsPackedBySentences) {
  // 40,000 bytes of 20-byte sentences.
  std::string sentence = "The cell divides.  ";  // 19 bytes + the blank of the next
  std::string big;
  while (big.size() < 40000) big += sentence;
  big = std::string(base::text::TrimSpace(big));
  Chunker c;
  auto passages = c.Split(big);
  ExpectSound(c, passages);
  ASSERT_EQ(passages.size(), 2u);
  EXPECT_EQ(Join(passages, " "), Join(Chunker::SplitSentences(big), " "));
  EXPECT_GT(c.TokenCount(passages[0]), 8100);
}

TEST(ChunkerTest, OversizedSentencesBreakByWordsInDocumentOrder) {
  // Two sentences, each over the hard limit, then a short one.
  std::string first = Words(7000, "alpha") + ".";   // 41,999 bytes
  std::string second = Words(7000, "omega") + "!";  // 41,999 bytes
  std::string text = first + " " + second + " Done.";
  Chunker c;
  auto pieces = c.SplitOversized(text);
  ExpectSound(c, pieces);
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_TRUE(pieces[0].starts_with("alpha"));
  EXPECT_TRUE(pieces[1].ends_with("alpha."));
  EXPECT_TRUE(pieces[2].starts_with("omega"));
  EXPECT_TRUE(pieces[3].ends_with("omega!"));
  EXPECT_EQ(pieces[4], "Done.");
}

TEST(ChunkerTest, LongRunWithoutBlanksOrStopsIsCutAtCharacterBoundaries) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"ascii", std::string(100'000, 'x')},
      {"han", Repeat("细胞", 7000)},        // 42,000 bytes
      {"emoji", Repeat("🧬", 9000)},      // 36,000 bytes, 4 bytes each
      {"mixed", Repeat("a细🧬", 5000)},  // 40,000 bytes
      {"invalid", Repeat("\xff\xfe"
                         "细",
                         8000)},  // invalid bytes count as characters
  };
  Chunker c;
  for (const Case& tc : cases) {
    auto passages = c.Split(tc.text);
    ASSERT_GE(passages.size(), 2u) << tc.name;
    EXPECT_EQ(Join(passages, ""), tc.text) << tc.name << ": pieces must rebuild the run";
    for (const std::string& p : passages)
      EXPECT_LE(c.TokenCount(p), c.max_chunk_tokens()) << tc.name;
    if (base::text::IsValidUtf8(tc.text)) {
      for (const std::string& p : passages) EXPECT_TRUE(base::text::IsValidUtf8(p)) << tc.name;
    }
  }
}

TEST(ChunkerTest, PieceLimitsFallExactlyOnTheEstimate) {
  // At the limit a piece holds 32,771 bytes (8192 tokens); one byte more is over.
  Chunker c;
  auto at_limit = c.SplitByWords(std::string(32771, 'q'));
  EXPECT_THAT(at_limit, ElementsAre(std::string(32771, 'q')));
  auto over = c.SplitByWords(std::string(32772, 'q'));
  ASSERT_EQ(over.size(), 2u);
  EXPECT_EQ(over[0].size(), 32771u);
  EXPECT_EQ(over[1], "q");
  // A three-byte character that would straddle the limit moves to the next piece.
  auto han = c.SplitByWords(std::string(32770, 'q') + "细");
  ASSERT_EQ(han.size(), 2u);
  EXPECT_EQ(han[0], std::string(32770, 'q'));
  EXPECT_EQ(han[1], "细");
}

TEST(ChunkerTest, SplitSentencesEndsOnlyAtAsciiStops) {
  EXPECT_THAT(Chunker::SplitSentences("Is it?  Yes!\nIt is. tail"),
              ElementsAre("Is it?", "Yes!", "It is.", "tail"));
  EXPECT_THAT(Chunker::SplitSentences("细胞膜。光合作用！对吗？"),
              ElementsAre("细胞膜。光合作用！对吗？"));
  EXPECT_THAT(Chunker::SplitSentences("line one\nline two"), ElementsAre("line one line two"));
  EXPECT_THAT(Chunker::SplitSentences("\n \n"), ElementsAre("   "));
}

TEST(ChunkerTest, OverlapTailJoinsTheLastWordsWithSingleBlanks) {
  Chunker c({.overlap = 3});
  EXPECT_EQ(c.OverlapTail("one two\n\nthree\tfour   five"), "three four five");
  EXPECT_EQ(c.OverlapTail("one\ntwo"), "one\ntwo");
  Chunker none({.overlap = 0});
  EXPECT_EQ(none.OverlapTail("one two"), "");
}

TEST(ChunkerTest, LineBreaksBecomeBlanksOnlyInOversizedPieces) {
  std::string line = "A line of the paragraph.\n";
  std::string big;
  while (big.size() < 40000) big += line;
  Chunker c;
  auto passages = c.Split(big);
  ASSERT_GE(passages.size(), 2u);
  for (const std::string& p : passages) EXPECT_EQ(p.find('\n'), std::string::npos);
  auto small = c.Split("one\ntwo");
  EXPECT_THAT(small, ElementsAre("one\ntwo"));
}

}  // namespace
}  // namespace desktop::knowledge
