// Cuts the plain text of an imported document into the passages that the
// knowledge base embeds, stores and retrieves.
//
// Whole paragraphs (pieces between blank lines, "\n\n" once CR LF became LF)
// are packed into a passage while its estimate stays at or below max_tokens;
// each passage after the first begins with the end of the one before
// (overlap words, at most half of max_tokens). A passage above max_chunk_tokens is broken by
// sentences, then by words, and a word longer than that limit at character boundaries, so no
// passage exceeds it. Every size test uses the injected estimate.
//
// A Chunker is a value: Split does not change it, so one Chunker may serve
// several threads as long as none calls SetMaxTokens meanwhile.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_CHUNKER_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_CHUNKER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::knowledge {

using TokenFunc = std::function<int64_t(std::string_view)>;

struct ChunkerOptions {
  int64_t max_tokens = 512;         // target size of a passage
  int64_t max_chunk_tokens = 8192;  // hard size of a passage
  int64_t overlap = 100;            // words carried into the next passage
  TokenFunc chunk_token;            // empty: EstimateTokens (bytes / 4)
};

class Chunker {
 public:
  Chunker() : Chunker(ChunkerOptions{}) {}
  explicit Chunker(ChunkerOptions options);

  // The passages of `text` in order, each trimmed and non-empty; none for
  // an empty or blank text.
  std::vector<std::string> Split(std::string_view text) const;

  // Split over a text that arrives in pieces: the passages come out as soon
  // as the text after them shows they are complete. Whatever the cut, the
  // passages of Add for every piece then Finish are Split's of the joined
  // pieces. Uses the Chunker it was made from, which must outlive it.
  class Stream {
   public:
    explicit Stream(const Chunker& chunker) : chunker_(chunker) {}
    // Appends the passages that `text` completes to `out`.
    void Add(std::string_view text, std::vector<std::string>& out);
    // Appends the remaining passages; the stream is then empty again.
    void Finish(std::vector<std::string>& out);

   private:
    // Packs one paragraph, as cut at a blank line, into the passage being built.
    void Paragraph(std::string_view piece, std::vector<std::string>& out);

    const Chunker& chunker_;
    std::string pending_;      // text after the last blank line, CR LF made LF
    bool pending_cr_ = false;  // a CR ended the last piece
    std::string current_;      // the passage being built
  };

  // max_tokens = n and overlap = n / 5; max_chunk_tokens stays.
  void SetMaxTokens(int64_t n);

  int64_t TokenCount(std::string_view text) const { return chunk_token_(text); }

  int64_t max_tokens() const { return max_tokens_; }
  int64_t max_chunk_tokens() const { return max_chunk_tokens_; }
  int64_t overlap() const { return overlap_; }

  // The steps of Split, each on its own.

  // Line feeds become blanks; a sentence ends after each ASCII ".", "?" or
  // "!" (the full-width marks do not end one). The whole text when none ends.
  static std::vector<std::string> SplitSentences(std::string_view text);
  // The start of the next passage: the last `overlap` words of `text` joined
  // by single blanks (the text itself when it has no more words), cut from
  // the front to at most max_tokens / 2 by whole words, or inside a word at a
  // character boundary when one word alone is larger.
  std::string OverlapTail(std::string_view text) const;
  // Pieces of at most max_chunk_tokens: sentences packed with single blanks,
  // and a piece still too large replaced in place by its SplitByWords pieces.
  std::vector<std::string> SplitOversized(std::string_view text) const;
  // Words packed with single blanks up to max_chunk_tokens; a single word
  // above it is cut at character boundaries.
  std::vector<std::string> SplitByWords(std::string_view text) const;

 private:
  // Emits the trimmed `current` (broken up when oversized) and replaces it by
  // its overlap tail; a blank `current` is left alone.
  void Flush(std::string& current, std::vector<std::string>& out) const;
  // Appends the pieces of `word` cut at character boundaries, each within
  // max_chunk_tokens; returns the last piece instead of appending it.
  std::string CutWord(std::string_view word, std::vector<std::string>& out) const;

  int64_t max_tokens_;
  int64_t max_chunk_tokens_;
  int64_t overlap_;
  TokenFunc chunk_token_;
};

}  // namespace desktop::knowledge

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_CHUNKER_H_
