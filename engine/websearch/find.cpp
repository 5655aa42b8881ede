/*
 * Finds search terms in a text and cuts out the passages around them, under limits on their
 * number, length and total size. Find drives the work: it drops blank and repeated terms, collects
 * byte spans for each term with the exact, folded or fuzzy matcher, widens and merges them into
 * ordered windows, then collapses, cuts and counts each window. Spans and windows hold byte
 * offsets into the original text, while the limits, the budget and the reported offsets count code
 * points. The remaining functions parse and name the modes and write a result as JSON.
 */
#include "engine/websearch/find.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/text/ascii.h"
#include "base/text/quote.h"
#include "base/text/trim.h"
#include "base/text/unicode.h"
#include "base/text/utf8.h"
#include "engine/websearch/types.h"

namespace engine::websearch {
namespace {

using internal::Span;

constexpr int kContextRunes = 400;  // the match's first character and 399 more each way
// Applies to one passage after its white space is collapsed; a window merged from many matches can
// be far longer before the cut.
constexpr int kWindowRunes = 1000;
constexpr int kMaxPassages = 20;
constexpr int64_t kDefaultBudget = 12'000;

// UTF-8 continuation bytes have the form 10xxxxxx, so any other byte begins a character: of the
// pair C3 A9 only C3 counts.
bool IsRuneStart(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

bool IsLetterOrDigit(char32_t r) { return base::text::IsLetter(r) || base::text::IsDigit(r); }

// Every code point of a text folded to simple lower case, with the byte
// offset where each begins (and the text's length at the end).
struct FoldedText {
  std::u32string runes;
  std::vector<size_t> offsets;

  explicit FoldedText(std::string_view text) {
    runes.reserve(text.size());
    offsets.reserve(text.size() + 1);
    size_t pos = 0;
    while (pos < text.size()) {
      base::text::DecodedRune r = base::text::DecodeRune(text.substr(pos));
      runes.push_back(base::text::SimpleLower(r.rune));
      offsets.push_back(pos);
      pos += r.size;
    }
    // The extra entry lets offsets[i + 1] give the end of the last code point too.
    offsets.push_back(text.size());
  }
};

// Must decode and fold exactly as FoldedText does, or terms would stop matching the text.
std::u32string FoldTerm(std::string_view term) {
  std::u32string out;
  while (!term.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(term);
    out.push_back(base::text::SimpleLower(r.rune));
    term.remove_prefix(r.size);
  }
  return out;
}

// Knuth-Morris-Pratt over code points: linear in the text for each term.
std::vector<Span> FoldedSpans(const FoldedText& text, std::string_view term) {
  std::vector<Span> spans;
  const std::u32string needle = FoldTerm(term);
  const size_t m = needle.size();
  if (m == 0) return spans;
  std::vector<size_t> fail(m, 0);
  // fail[i] is the length of the longest proper prefix of the needle that also ends at i; "abab"
  // gives 0, 0, 1, 2.
  for (size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && needle[i] != needle[k]) k = fail[k - 1];
    if (needle[i] == needle[k]) ++k;
    fail[i] = k;
  }
  const std::u32string& hay = text.runes;
  size_t k = 0;
  for (size_t i = 0; i < hay.size(); ++i) {
    while (k > 0 && hay[i] != needle[k]) k = fail[k - 1];
    if (hay[i] == needle[k]) ++k;
    // k must not stay at m, because the next round reads needle[k]. With the reset, "aa" in "aaa"
    // gives one span, bytes 0 to 2.
    if (k == m) {
      size_t first = i + 1 - m;
      spans.push_back(Span{text.offsets[first], text.offsets[i + 1], std::string(term)});
      k = 0;  // occurrences do not overlap
    }
  }
  return spans;
}

std::vector<Span> ExactSpans(std::string_view text, std::string_view term) {
  std::vector<Span> spans;
  // An empty term would be found at position 0 again and again, and the loop would never end.
  if (term.empty()) return spans;
  for (size_t at = text.find(term); at != std::string_view::npos;
       at = text.find(term, at + term.size())) {
    spans.push_back(Span{at, at + term.size(), std::string(term)});
  }
  return spans;
}

struct Word {
  std::u32string folded;
  // Byte offset in the whole text, not within the paragraph.
  size_t start;
};

// The paragraphs of a text: from the first non-blank line up to the next
// blank line (or the end).
std::vector<std::pair<size_t, size_t>> Paragraphs(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> out;
  std::optional<size_t> start;
  size_t pos = 0;
  while (true) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
    bool blank = base::text::TrimSpace(line).empty();
    if (blank && start) {
      // The range stops where the blank line begins, so it includes the newline before it:
      // "a\nb\n\nc" gives 0 to 4 and 5 to 6.
      out.emplace_back(*start, pos);
      start.reset();
    } else if (!blank && !start) {
      start = pos;
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  if (start) out.emplace_back(*start, text.size());
  return out;
}

std::vector<Word> ParagraphWords(std::string_view text, size_t from, size_t to) {
  std::vector<Word> words;
  size_t pos = from;
  std::optional<Word> current;
  while (pos < to) {
    base::text::DecodedRune r = base::text::DecodeRune(text.substr(pos, to - pos));
    if (IsLetterOrDigit(r.rune)) {
      if (!current) current = Word{{}, pos};
      current->folded.push_back(base::text::SimpleLower(r.rune));
    } else if (current) {
      words.push_back(std::move(*current));
      current.reset();
    }
    pos += r.size;
  }
  if (current) words.push_back(std::move(*current));
  return words;
}

// Three fifths of the tokens, rounded up by the added 4: 2 tokens need 2, 3 need 2, 4 need 3 and 5
// need 3.
int RequiredTokens(size_t tokens) {
  if (tokens <= 1) return static_cast<int>(tokens);
  return static_cast<int>((3 * tokens + 4) / 5);
}

// The first spelling and the order are kept: " Foo", "foo" and "" leave just "Foo". The order
// matters later, when MergeSpans settles ties.
std::vector<std::string> DedupTerms(const std::vector<std::string>& terms) {
  std::vector<std::string> out;
  std::vector<std::string> lowered;
  for (const std::string& raw : terms) {
    std::string_view term = base::text::TrimSpace(raw);
    if (term.empty()) continue;
    std::string lower = ToLowerSimple(term);
    if (std::find(lowered.begin(), lowered.end(), lower) != lowered.end()) continue;
    lowered.push_back(std::move(lower));
    out.emplace_back(term);
  }
  return out;
}

}  // namespace

std::string_view FindModeName(FindMode mode) {
  switch (mode) {
    case FindMode::kExact:
      return "exact";
    case FindMode::kFuzzy:
      return "fuzzy";
    case FindMode::kCaseInsensitive:
      // Left to the final return, so a value outside the enum gets a name as well.
      break;
  }
  return "case-insensitive";
}

base::Result<FindMode> ParseFindMode(std::string_view text) {
  std::string mode = base::text::ToLowerAscii(base::text::TrimSpace(text));
  if (mode.empty() || mode == "case-insensitive") return FindMode::kCaseInsensitive;
  if (mode == "exact") return FindMode::kExact;
  if (mode == "fuzzy") return FindMode::kFuzzy;
  // The message quotes the text as passed in, before trimming and lower-casing.
  return base::Fail(fmt::format("findMode must be exact, case-insensitive or fuzzy (got {})",
                                base::text::Quote(text)),
                    base::ErrorKind::kInvalidArgument);
}

void AppendFindResult(const FindResult& result, base::json::Value& out) {
  base::json::Array passages;
  for (const Passage& p : result.passages) {
    passages.push_back(base::json::Value::MakeObject(
        {{"match", p.match}, {"text", p.text}, {"offset", p.offset}}));
  }
  out["passages"] = base::json::Value(std::move(passages));
  out["totalMatches"] = result.total_matches;
  out["returnedMatches"] = result.returned_matches;
  if (result.truncated) out["truncated"] = true;
}

namespace internal {

// A folded call decodes the whole text again; Find avoids that by calling FoldedSpans with one
// shared FoldedText.
std::vector<Span> LiteralSpans(std::string_view text, std::string_view term, bool fold) {
  if (!fold) return ExactSpans(text, term);
  if (term.empty()) return {};
  return FoldedSpans(FoldedText(text), term);
}

// Keeps lower-cased runs of at least two letters or digits, counted in code points: "C++ map"
// gives "map", and "C++" alone gives nothing.
std::vector<std::string> QueryTokens(std::string_view term) {
  std::vector<std::string> tokens;
  std::string current;
  size_t runes = 0;
  auto flush = [&] {
    if (runes >= 2) tokens.push_back(current);
    current.clear();
    runes = 0;
  };
  while (!term.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(term);
    if (IsLetterOrDigit(r.rune)) {
      base::text::AppendRune(current, base::text::SimpleLower(r.rune));
      ++runes;
    } else {
      flush();
    }
    term.remove_prefix(r.size);
  }
  flush();
  return tokens;
}

// Tests for non-ASCII characters, not for a script: more than half must lie above 0x7F. "über" has
// 1 of 4 and fails, as does an empty term.
bool IsUnspacedCJK(std::string_view term) {
  size_t total = 0, wide = 0;
  while (!term.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(term);
    if (r.rune == ' ' || r.rune == '\t' || r.rune == '\n') return false;
    ++total;
    if (r.rune > 0x7F) ++wide;
    term.remove_prefix(r.size);
  }
  return wide * 2 > total;
}

// The length is in UTF-8 bytes: "find" allows 0 edits, "search" 1 and "websearch" 2.
int MaxEdits(std::string_view token) {
  if (token.size() < 5) return 0;
  if (token.size() < 9) return 1;
  return 2;
}

// Levenshtein distance in two rows, where prev[j] is the cost of turning the first i - 1
// characters of a into the first j of b. Two swapped neighbours cost 2 edits.
bool WithinEditDistance(std::u32string_view a, std::u32string_view b, int max_edits) {
  if (max_edits <= 0) return a == b;
  const size_t la = a.size(), lb = b.size();
  // Every extra character costs at least one edit, so the table can be skipped.
  if ((la > lb ? la - lb : lb - la) > static_cast<size_t>(max_edits)) return false;
  std::vector<int> prev(lb + 1), cur(lb + 1);
  for (size_t j = 0; j <= lb; ++j) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= la; ++i) {
    cur[0] = static_cast<int>(i);
    int row_min = cur[0];
    for (size_t j = 1; j <= lb; ++j) {
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      row_min = std::min(row_min, cur[j]);
    }
    // No later row can fall below this row's minimum, so the answer is already settled.
    if (row_min > max_edits) return false;
    std::swap(prev, cur);
  }
  return prev[lb] <= max_edits;
}

std::vector<Span> FuzzySpans(std::string_view text, std::string_view term) {
  std::vector<std::string> tokens = QueryTokens(term);
  // With no usable tokens or no word breaks, comparing word by word is pointless, so the whole
  // term is searched as one folded string.
  if (tokens.empty() || IsUnspacedCJK(term)) return LiteralSpans(text, term, true);
  std::vector<std::u32string> folded;
  std::vector<int> edits;
  for (const std::string& t : tokens) {
    folded.push_back(FoldTerm(t));
    edits.push_back(MaxEdits(t));
  }
  const int required = RequiredTokens(tokens.size());
  std::vector<Span> spans;
  for (auto [from, to] : Paragraphs(text)) {
    std::vector<Word> words = ParagraphWords(text, from, to);
    if (words.empty()) continue;
    int found = 0;
    std::optional<size_t> earliest;
    for (size_t t = 0; t < folded.size(); ++t) {
      for (const Word& w : words) {
        if (WithinEditDistance(w.folded, folded[t], edits[t])) {
          ++found;
          if (!earliest || w.start < *earliest) earliest = w.start;
          // A token counts once however many words match it; words are in text order, so the first
          // hit is its earliest.
          break;
        }
      }
    }
    if (found >= required && earliest) {
      // One byte is enough to anchor the window. It may end inside a multi-byte character, which
      // ExpandToContext tolerates because it counts only character starts.
      spans.push_back(Span{*earliest, *earliest + 1, std::string(term)});
    }
  }
  return spans;
}

// In a long ASCII text, a span from 1000 to 1005 becomes 601 to 1404, with the end exclusive.
// Where the text runs out first, the window stops at its edge.
std::pair<size_t, size_t> ExpandToContext(std::string_view text, size_t start, size_t end) {
  size_t window_end = text.size();
  int seen = 0;
  for (size_t i = end; i < text.size(); ++i) {
    if (IsRuneStart(text[i]) && ++seen == kContextRunes) {
      window_end = i;
      break;
    }
  }
  size_t window_start = 0;
  seen = 0;
  // Backwards from the span's first byte, which counts first.
  for (size_t i = std::min(start, text.size());; --i) {
    if (i < text.size() && IsRuneStart(text[i]) && ++seen == kContextRunes) {
      window_start = i;
      break;
    }
    // i is unsigned, so the loop must stop before decrementing zero.
    if (i == 0) break;
  }
  return {window_start, window_end};
}

std::vector<Span> MergeSpans(std::string_view text, std::vector<Span> spans) {
  for (Span& s : spans) {
    auto [start, end] = ExpandToContext(text, s.start, s.end);
    s.start = start;
    s.end = end;
  }
  // Spans arrive grouped by term, not by position. Matches near the beginning of the text all
  // widen to start 0, and the stable sort then lets the earlier term name the passage.
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> merged;
  for (Span& s : spans) {
    // Windows that merely touch are joined too, so the merged ones are separated by a gap. The
    // first span's match is kept.
    if (merged.empty() || s.start > merged.back().end) {
      merged.push_back(std::move(s));
    } else {
      // A long match can reach further than one that starts after it, so the end must not shrink.
      merged.back().end = std::max(merged.back().end, s.end);
    }
  }
  return merged;
}

}  // namespace internal

FindResult Find(std::string_view text, const std::vector<std::string>& terms, FindMode mode,
                int64_t budget) {
  if (budget < 1) budget = kDefaultBudget;
  FindResult result;
  std::vector<std::string> unique = DedupTerms(terms);
  std::vector<Span> spans;
  std::optional<FoldedText> folded;  // built once for all case-insensitive terms
  for (const std::string& term : unique) {
    std::vector<Span> found;
    if (mode == FindMode::kExact) {
      found = ExactSpans(text, term);
    } else if (mode == FindMode::kFuzzy) {
      found = internal::FuzzySpans(text, term);
    } else {
      if (!folded) folded.emplace(text);
      found = FoldedSpans(*folded, term);
    }
    spans.insert(spans.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
  }
  // Counted before merging, since MergeSpans consumes the spans and joins close ones.
  result.total_matches = static_cast<int>(spans.size());
  std::vector<Span> windows = internal::MergeSpans(text, std::move(spans));

  int64_t used = 0;
  size_t counted_to = 0;  // byte position up to which code points were counted
  int64_t runes_before = 0;
  for (size_t i = 0; i < windows.size(); ++i) {
    if (static_cast<int>(result.passages.size()) == kMaxPassages) {
      result.truncated = true;
      break;
    }
    const Span& w = windows[i];
    // Windows are sorted and disjoint, so counting only the stretch since the previous start keeps
    // this linear. The offset refers to the original text, not the collapsed one.
    runes_before +=
        static_cast<int64_t>(base::text::RuneCount(text.substr(counted_to, w.start - counted_to)));
    counted_to = w.start;
    std::string window =
        TruncateRunes(Collapse(text.substr(w.start, w.end - w.start)), kWindowRunes).first;
    int64_t runes = static_cast<int64_t>(Utf8RuneCount(window));
    if (used + runes > budget) {
      result.truncated = true;
      // Only the first passage is cut to fit; a later one is dropped whole and ends the loop. With
      // a budget of 1500 and two passages of 799, the second would reach 1598 and is left out.
      if (!result.passages.empty()) break;
      window = TruncateRunes(window, budget).first;
      runes = static_cast<int64_t>(Utf8RuneCount(window));
    }
    result.passages.push_back(Passage{w.match, std::move(window), runes_before});
    used += runes;
  }
  result.returned_matches = static_cast<int>(result.passages.size());
  // Merged matches count here as well: two close matches sharing one passage give 1 < 2 and set
  // the flag.
  if (result.returned_matches < result.total_matches) result.truncated = true;
  return result;
}

}  // namespace engine::websearch
