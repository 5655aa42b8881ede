// The passage finder: locates search terms in a long stored text and returns
// the passages around them (up to 399 code points each side, merged where
// they overlap, in text order) with each passage's code-point offset, so the
// reader can page to it. Pure functions; safe on any thread.
#ifndef ENGINE_WEBSEARCH_FIND_H_
#define ENGINE_WEBSEARCH_FIND_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"

namespace engine::websearch {

enum class FindMode { kExact, kCaseInsensitive, kFuzzy };

// "exact", "case-insensitive" or "fuzzy".
std::string_view FindModeName(FindMode mode);

// The trimmed text in any letter case; "" means case-insensitive. Anything
// else fails with "findMode must be exact, case-insensitive or fuzzy (got %q)".
base::Result<FindMode> ParseFindMode(std::string_view text);

struct Passage {
  std::string match;   // the (trimmed) term whose match began the passage
  std::string text;    // the window, white space collapsed, at most 1000 code points
  int64_t offset = 0;  // code points before the window in the searched text
};

struct FindResult {
  std::vector<Passage> passages;
  int total_matches = 0;
  int returned_matches = 0;
  bool truncated = false;
};

// "passages" (always a list), "totalMatches", "returnedMatches" and
// "truncated" when set.
void AppendFindResult(const FindResult& result, base::json::Value& out);

// Never fails. A budget below 1 means 12000 code points of passage text.
FindResult Find(std::string_view text, const std::vector<std::string>& terms, FindMode mode,
                int64_t budget);

namespace internal {

// A match, in bytes of the searched text.
struct Span {
  size_t start = 0;
  size_t end = 0;
  std::string match;
};

// Non-overlapping occurrences from the start; with folding, both sides are
// compared code point by code point in simple lower case while the spans
// cover the original bytes (lower-casing may change byte lengths).
std::vector<Span> LiteralSpans(std::string_view text, std::string_view term, bool fold);
// At most one span per paragraph, on the earliest word that matched a token.
std::vector<Span> FuzzySpans(std::string_view text, std::string_view term);
bool WithinEditDistance(std::u32string_view a, std::u32string_view b, int max_edits);
int MaxEdits(std::string_view token);
bool IsUnspacedCJK(std::string_view term);
std::vector<std::string> QueryTokens(std::string_view term);
// The window around a span: up to 399 code points before and after.
std::pair<size_t, size_t> ExpandToContext(std::string_view text, size_t start, size_t end);
std::vector<Span> MergeSpans(std::string_view text, std::vector<Span> spans);

}  // namespace internal

}  // namespace engine::websearch

#endif  // ENGINE_WEBSEARCH_FIND_H_
