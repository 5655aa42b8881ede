// What a content search finds, and the text the model reads about it.
#ifndef ENGINE_TOOLS_SEARCH_SEARCH_OUTPUT_H_
#define ENGINE_TOOLS_SEARCH_SEARCH_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"

namespace engine::tools {

// Lines shown before and after a hit.
inline constexpr int64_t kContextLines = 2;
// A context line longer than this shows only its first bytes and how many
// more there are, so a hit in a minified file does not bring back megabytes
// of text per hit. The hit's own match text is never cut.
inline constexpr size_t kMaxContextLineBytes = 500;

// One hit.
struct SearchResult {
  std::string path;  // the file as the search reached it
  int64_t line = 0;  // 1-based
  // 1 plus the code points on the line before the match.
  int64_t column = 0;
  std::string match;  // the matched text
  // Up to two lines on either side of the hit's line, each written as
  // "> " (the hit's line) or "  ", the line number, ": " and the text,
  // joined by line feeds.
  std::string context;
  // The 1-based position of the hit's line in `context`: 1, 2 or 3.
  int64_t context_line = 0;
};

// One search.
struct SearchFilesOutput {
  std::vector<SearchResult> results;
  int64_t total_files = 0;
  int64_t total_matches = 0;
  bool truncated = false;
};

// Keys path, line, column, match, context, context_line.
base::json::Value ToJson(const SearchResult& result);
// Keys results, total_files, total_matches, and truncated only when true.
base::json::Value ToJson(const SearchFilesOutput& output);

// Appends one context line (without a line feed) to `block`.
void AppendContextLine(std::string& block, bool is_hit, int64_t number, std::string_view text);

// "No matches found in N files." without hits; otherwise the heading, the
// hits grouped by file (each group headed by its path, groups separated by
// an empty line), each with its context, and a note when the output was
// truncated.
std::string FormatSearchResults(const SearchFilesOutput& output);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_SEARCH_SEARCH_OUTPUT_H_
