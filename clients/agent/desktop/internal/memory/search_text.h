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

// An FTS5 query of the tokens joined by `op` ("AND" or "OR"). Each token is a
// quoted string (inner quotes doubled), so a token such as AND, OR, NOT or
// NEAR is searched as a word and can never act as an operator.
std::string FtsQuery(const std::vector<std::string>& tokens, std::string_view op);

// Whether a new fact's object repeats the stored one: after trimming white
// space neither is empty and they are equal, equal under Unicode simple case
// folding, or one contains the other once both are lower-cased.
bool SimilarMemory(std::string_view stored, std::string_view fresh);

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_SEARCH_TEXT_H_
