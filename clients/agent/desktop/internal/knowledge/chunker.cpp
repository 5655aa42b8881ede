#include "clients/agent/desktop/internal/knowledge/chunker.h"

#include <algorithm>

#include "base/text/trim.h"
#include "base/text/truncate.h"
#include "base/text/unicode.h"
#include "base/text/utf8.h"
#include "clients/agent/desktop/internal/knowledge/byte_estimate.h"

namespace desktop::knowledge {
namespace {

using base::text::TrimSpace;

// The maximal runs of characters without Unicode white space.
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  size_t pos = 0;
  while (pos < text.size()) {
    base::text::DecodedRune r = base::text::DecodeRune(text.substr(pos));
    bool space = base::text::IsSpace(r.rune);
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = pos;
    }
    pos += r.size;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string Join(const std::vector<std::string_view>& words, size_t from) {
  std::string out;
  for (size_t i = from; i < words.size(); ++i) {
    if (i > from) out.push_back(' ');
    out.append(words[i]);
  }
  return out;
}

// Appends `sep` and `item` to `buf` unless `buf` is non-empty and the result
// would be estimated above `limit`; returns whether it appended.
bool TryAppend(std::string& buf, std::string_view sep, std::string_view item, int64_t limit,
               const TokenFunc& count) {
  if (buf.empty()) {
    buf.append(item);
    return true;
  }
  size_t size = buf.size();
  buf.append(sep);
  buf.append(item);
  if (count(buf) > limit) {
    buf.resize(size);
    return false;
  }
  return true;
}

}  // namespace

Chunker::Chunker(ChunkerOptions options)
    : max_tokens_(options.max_tokens),
      max_chunk_tokens_(options.max_chunk_tokens),
      overlap_(options.overlap),
      chunk_token_(options.chunk_token ? std::move(options.chunk_token)
                                       : TokenFunc(EstimateTokens)) {}

void Chunker::SetMaxTokens(int64_t n) {
  max_tokens_ = n;
  overlap_ = n / 5;
}

std::vector<std::string> Chunker::Split(std::string_view text) const {
  std::vector<std::string> out;
  Stream stream(*this);
  stream.Add(text, out);
  stream.Finish(out);
  return out;
}

void Chunker::Stream::Add(std::string_view text, std::vector<std::string>& out) {
  // CR LF pairs become LF, also when a piece ends between the two.
  pending_.reserve(pending_.size() + text.size() + 1);
  for (const char c : text) {
    if (pending_cr_ && c != '\n') pending_.push_back('\r');
    pending_cr_ = c == '\r';
    if (!pending_cr_) pending_.push_back(c);
  }
  size_t start = 0;
  for (size_t blank; (blank = pending_.find("\n\n", start)) != std::string::npos;
       start = blank + 2) {
    Paragraph(std::string_view(pending_).substr(start, blank - start), out);
  }
  pending_.erase(0, start);
}

void Chunker::Stream::Finish(std::vector<std::string>& out) {
  // A CR that ended the text is trailing white space, trimmed in any case.
  pending_cr_ = false;
  Paragraph(pending_, out);
  pending_.clear();
  chunker_.Flush(current_, out);
  current_.clear();
}

void Chunker::Stream::Paragraph(std::string_view piece, std::vector<std::string>& out) {
  std::string_view paragraph = TrimSpace(piece);
  if (paragraph.empty()) return;
  if (!current_.empty()) {
    if (TryAppend(current_, "\n\n", paragraph, chunker_.max_tokens_, chunker_.chunk_token_)) {
      return;
    }
    chunker_.Flush(current_, out);
  }
  if (!current_.empty()) current_.append("\n\n");
  current_.append(paragraph);
}

void Chunker::Flush(std::string& current, std::vector<std::string>& out) const {
  std::string passage(TrimSpace(current));
  if (passage.empty()) return;
  if (chunk_token_(passage) > max_chunk_tokens_) {
    for (std::string& piece : SplitOversized(passage)) out.push_back(std::move(piece));
  } else {
    out.push_back(passage);
  }
  current = OverlapTail(passage);
}

std::string Chunker::OverlapTail(std::string_view text) const {
  std::vector<std::string_view> words = Fields(text);
  size_t keep = static_cast<size_t>(std::max<int64_t>(overlap_, 0));
  std::string tail = words.size() <= keep ? std::string(text) : Join(words, words.size() - keep);

  // Carrying a large tail whole would make every passage contain the one
  // before it (text without blanks, such as Chinese, is one "word" per
  // paragraph): the tail keeps at most half the target size.
  const int64_t cap = max_tokens_ / 2;
  if (chunk_token_(tail) <= cap) return tail;
  std::vector<std::string_view> tail_words = Fields(tail);
  if (tail_words.empty()) return std::string();
  std::string joined = Join(tail_words, 0);
  // Word starts in `joined`, found again from the lengths of the words.
  std::vector<size_t> starts;
  size_t at = 0;
  for (std::string_view w : tail_words) {
    starts.push_back(at);
    at += w.size() + 1;
  }
  size_t best = joined.size();
  for (size_t i = starts.size(); i-- > 0;) {
    if (chunk_token_(std::string_view(joined).substr(starts[i])) > cap) break;
    best = starts[i];
  }
  if (best < joined.size()) return joined.substr(best);

  // One word alone is too large: keep its longest end within the cap that
  // begins at a character boundary.
  std::string_view last = tail_words.back();
  size_t lo = 0, hi = last.size();  // longest fitting suffix length in [lo, hi]
  while (lo < hi) {
    size_t mid = lo + (hi - lo + 1) / 2;
    if (chunk_token_(last.substr(last.size() - mid)) <= cap) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  size_t start = 0;
  while (start < last.size() - lo) start += base::text::DecodeRune(last.substr(start)).size;
  return std::string(last.substr(start));
}

std::vector<std::string> Chunker::SplitSentences(std::string_view text) {
  std::string flat(text);
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  std::vector<std::string> sentences;
  size_t start = 0;
  for (size_t i = 0; i < flat.size(); ++i) {
    char c = flat[i];
    // These ASCII bytes never occur inside a multi-byte character.
    if (c == '.' || c == '?' || c == '!') {
      sentences.emplace_back(TrimSpace(std::string_view(flat).substr(start, i + 1 - start)));
      start = i + 1;
    }
  }
  std::string_view rest = TrimSpace(std::string_view(flat).substr(start));
  if (!rest.empty()) sentences.emplace_back(rest);
  if (sentences.empty()) sentences.push_back(std::move(flat));
  return sentences;
}

std::vector<std::string> Chunker::SplitOversized(std::string_view text) const {
  if (chunk_token_(text) <= max_chunk_tokens_) return {std::string(text)};
  std::vector<std::string> pieces;
  std::string buf;
  for (const std::string& s : SplitSentences(text)) {
    std::string_view sentence = TrimSpace(s);
    if (sentence.empty()) continue;
    if (!TryAppend(buf, " ", sentence, max_chunk_tokens_, chunk_token_)) {
      pieces.emplace_back(TrimSpace(buf));
      buf.assign(sentence);
    }
  }
  if (!buf.empty()) pieces.emplace_back(TrimSpace(buf));

  // A sentence that alone is still too large is broken by words where it
  // stands, so the passages keep the document's order.
  std::vector<std::string> out;
  for (std::string& piece : pieces) {
    if (chunk_token_(piece) <= max_chunk_tokens_) {
      out.push_back(std::move(piece));
      continue;
    }
    for (std::string& part : SplitByWords(piece)) out.push_back(std::move(part));
  }
  return out;
}

std::vector<std::string> Chunker::SplitByWords(std::string_view text) const {
  std::vector<std::string> pieces;
  std::string buf;
  for (std::string_view word : Fields(text)) {
    if (chunk_token_(word) > max_chunk_tokens_) {
      if (!buf.empty()) pieces.push_back(std::move(buf));
      buf = CutWord(word, pieces);
      continue;
    }
    if (!TryAppend(buf, " ", word, max_chunk_tokens_, chunk_token_)) {
      pieces.push_back(std::move(buf));
      buf.assign(word);
    }
  }
  if (!buf.empty()) pieces.push_back(std::move(buf));
  return pieces;
}

std::string Chunker::CutWord(std::string_view word, std::vector<std::string>& out) const {
  while (true) {
    if (chunk_token_(word) <= max_chunk_tokens_) return std::string(word);
    // The longest prefix within the limit, found by its length in bytes ...
    size_t lo = 0, hi = word.size();
    while (lo < hi) {
      size_t mid = lo + (hi - lo + 1) / 2;
      if (chunk_token_(word.substr(0, mid)) <= max_chunk_tokens_) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    // ... then ended at a character boundary, and at least one character
    // long so the cutting always moves on.
    size_t cut = base::text::TruncateToBytes(word, lo).size();
    if (cut == 0) cut = base::text::DecodeRune(word).size;
    out.emplace_back(word.substr(0, cut));
    word.remove_prefix(cut);
  }
}

}  // namespace desktop::knowledge
