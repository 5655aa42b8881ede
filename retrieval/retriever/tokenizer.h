// The retriever's tokenizer: the words of a text for BM25 ranking.
//
// Runs of word characters are split into CJK and non-CJK segments; a
// non-CJK segment is one token, a CJK segment gives every character and
// every pair of neighbouring characters (so Chinese and Japanese text, which
// has no blanks, still matches by its two-character words). ASCII letters
// are lower-cased; nothing else is folded.
//
//   Tokenize("光合作用ATP, Calvin-cycle")
//     -> 光 光合 合 合作 作 作用 用 atp calvin cycle
#ifndef RETRIEVAL_RETRIEVER_TOKENIZER_H_
#define RETRIEVAL_RETRIEVER_TOKENIZER_H_

#include <string>
#include <string_view>
#include <vector>

namespace retrieval::retriever {

// An ASCII letter or digit, or a character above U+007F that is not
// punctuation, a symbol, white space or (up to U+00FF) a control character.
// "_" and every other ASCII character separate words; an invalid UTF-8 byte
// reads as U+FFFD, a symbol, and separates too.
bool IsWordChar(char32_t r);

// A character of the Han, Hiragana, Katakana or Hangul script.
bool IsCJKRune(char32_t r);

std::vector<std::string> Tokenize(std::string_view text);

// The same tokens written over out[0..n) (reusing their storage; `out` may
// be longer); returns n.
size_t TokenizeInto(std::string_view text, std::vector<std::string>& out);

// Reusable storage for TokenizeViews: the tokens, and room for the ones
// that had to be lower-cased.
struct TokenViews {
  std::vector<std::string_view> tokens;
  std::string lowered;
};

// The same tokens as views, into views.tokens: each points into `text`, or
// into views.lowered where the text had upper-case letters. Valid until the
// next call with the same `views` and while `text` lives. Indexing a corpus
// this way builds no string per token.
void TokenizeViews(std::string_view text, TokenViews& views);

}  // namespace retrieval::retriever

#endif  // RETRIEVAL_RETRIEVER_TOKENIZER_H_
