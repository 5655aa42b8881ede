// Text rules of memory search and deduplication.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_SEARCH_TEXT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_SEARCH_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace desktop::memory {

// The words of a search query: maximal runs of ASCII letters, ASCII digits and
// characters above U+007F (an invalid UTF-8 byte counts as one of those);
// every other character separates. Letter case is kept.
std::vector<std::string> SplitTokens(std::string_view query);

// An FTS5 query of the tokens joined by `op` ("AND" or "OR"), each token
// written bare ("Math AND 2024"). Tokens hold only letters, digits and
// non-ASCII bytes, so none can name a column, a prefix, a phrase or a group:
// a token that the query syntax reads as an operator (AND, OR, NOT) only
// makes the query fail, which ends that search stage, and never widens what
// is matched.
std::string FtsQuery(const std::vector<std::string>& tokens, std::string_view op);

// Whether a fact's new object says nothing new under "UPDATE": after trimming
// white space neither is empty and they are equal or equal under Unicode
// simple case folding. Containment does not count, since an update refines
// or contradicts ("physics" to "not physics").
bool SameMemory(std::string_view stored, std::string_view fresh);

// Whether a new fact's object repeats the stored one: after trimming white
// space neither is empty and they are equal, equal under Unicode simple case
// folding, or one contains the other once both are lower-cased.
bool SimilarMemory(std::string_view stored, std::string_view fresh);

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_SEARCH_TEXT_H_
