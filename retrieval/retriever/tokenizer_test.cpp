#include "retrieval/retriever/tokenizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace retrieval::retriever {
namespace {

using ::testing::ElementsAreArray;

TEST(TokenizeTest, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"光合作用ATP, Calvin-cycle",
       {"光", "光合", "合", "合作", "作", "作用", "用", "atp", "calvin", "cycle"}},
      {"", {}},
      {"snake_case", {"snake", "case"}},
      {"___", {}},
      {"ÉCOLE naïve", {"École", "naïve"}},  // only ASCII letters are lowered
      // Full-width punctuation separates; the ideographic space too.
      {"细胞，膜。ＡＢＣ\u3000x", {"细", "细胞", "胞", "膜", "ＡＢＣ", "x"}},
      // An invalid byte reads as U+FFFD, a symbol.
      {"ab\xff"
       "cd",
       {"ab", "cd"}},
      {"ab\xe4\xb8"
       "cd",
       {"ab", "cd"}},
      // Kana and Hangul are CJK; mixed runs split at the script change.
      // The prolonged sound mark belongs to no one script: a segment of its own.
      {"DNAのコピー", {"dna", "の", "のコ", "コ", "コピ", "ピ", "ー"}},
      {"한국어", {"한", "한국", "국", "국어", "어"}},
      {"x²+y", {"x²", "y"}},  // ² is a number, not a symbol
      {"\u0085a\u00A0b", {"a", "b"}},
      {"Tab\there\nline", {"tab", "here", "line"}},
      // Upper case anywhere in an ASCII run, and next to a non-ASCII letter.
      {"MiXeD 42Ab z", {"mixed", "42ab", "z"}},
      {"ABCé", {"abcé"}},
  };
  TokenViews views;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(Tokenize(c.text), ElementsAreArray(c.tokens));
    // The views give the same tokens, lowered or not, with one scratch
    // reused from text to text.
    TokenizeViews(c.text, views);
    EXPECT_THAT(views.tokens, ElementsAreArray(c.tokens));
  }
}

TEST(TokenizeTest, ViewsOfManyLoweredTokensStayValid) {
  // Every token needs lowering; earlier views must survive later ones.
  std::string text;
  for (int i = 0; i < 500; ++i) text += "Word" + std::to_string(i) + " ";
  TokenViews views;
  TokenizeViews(text, views);
  ASSERT_EQ(views.tokens.size(), 500u);
  EXPECT_EQ(views.tokens.front(), "word0");
  EXPECT_EQ(views.tokens.back(), "word499");
}

TEST(TokenizeTest, ViewsOfAsciiTextsMatchTheGeneralTokenizer) {
  // TokenizeViews reads ASCII texts 64 bytes at a time: runs that cross,
  // start or end at those blocks, fill them, or end the text must come out
  // as the byte-by-byte tokenizer gives them.
  std::vector<std::string> texts = {std::string(64, 'a'), std::string(65, 'B'),
                                    std::string(63, 'c') + " d", std::string(200, 'Z') + "!",
                                    " " + std::string(127, '7') + "x"};
  std::mt19937 rng(1);
  // Mostly word bytes (long runs) or mostly separators (short ones).
  for (std::string_view alphabet : {"abcdXYZ059abcdefgh.", "aB3 .,-_\t\n~\x7f"}) {
    for (int i = 0; i < 500; ++i) {
      std::string text(rng() % 300, ' ');
      for (char& c : text) c = alphabet[rng() % alphabet.size()];
      texts.push_back(std::move(text));
    }
  }
  TokenViews views;
  for (const std::string& text : texts) {
    TokenizeViews(text, views);
    ASSERT_THAT(views.tokens, ElementsAreArray(Tokenize(text))) << text;
  }
}

}  // namespace
}  // namespace retrieval::retriever
