/*
 * Renders a search's outcome in two forms, JSON values and the plain text for the model. The text
 * follows the order of the results, so the hits of one file must be adjacent to share a heading.
 * Context blocks arrive ready-made in each result; AppendContextLine writes their single lines and
 * bounds their length.
 */
#include "engine/tools/search/search_output.h"

#include <fmt/core.h>

#include "base/text/truncate.h"

namespace engine::tools {

base::json::Value ToJson(const SearchResult& r) {
  return base::json::Value::MakeObject({
      {"path", r.path},
      {"line", r.line},
      {"column", r.column},
      {"match", r.match},
      {"context", r.context},
      {"context_line", r.context_line},
  });
}

base::json::Value ToJson(const SearchFilesOutput& output) {
  base::json::Array results;
  results.reserve(output.results.size());
  for (const SearchResult& r : output.results) results.push_back(ToJson(r));
  base::json::Value v = base::json::Value::MakeObject({
      {"results", base::json::Value(std::move(results))},
      {"total_files", output.total_files},
      {"total_matches", output.total_matches},
  });
  if (output.truncated) v["truncated"] = true;
  return v;
}

void AppendContextLine(std::string& block, bool is_hit, int64_t number, std::string_view text) {
  block += is_hit ? "> " : "  ";
  block += fmt::format("{}: ", number);
  if (text.size() <= kMaxContextLineBytes) {
    block.append(text);
    return;
  }
  // The cut respects character boundaries, so the head can be shorter than the cap: when a
  // two-byte character spans bytes 500 and 501, 499 bytes are kept. The remainder is therefore
  // counted from the head, not from the cap.
  std::string_view head = base::text::TruncateToBytes(text, kMaxContextLineBytes);
  block.append(head);
  block += fmt::format(" [... {} more bytes]", text.size() - head.size());
}

std::string FormatSearchResults(const SearchFilesOutput& output) {
  if (output.results.empty()) {
    return fmt::format("No matches found in {} files.", output.total_files);
  }
  std::string out =
      fmt::format("Found {} matches in {} files:\n\n", output.total_matches, output.total_files);
  // Points into output.results, which does not change during the loop, so no path is copied.
  const std::string* previous_path = nullptr;
  for (const SearchResult& r : output.results) {
    if (previous_path == nullptr || *previous_path != r.path) {
      if (previous_path != nullptr) out += '\n';
      out += "\xf0\x9f\x93\x84 ";  // page emoji U+1F4C4
      out += r.path;
      out += '\n';
      previous_path = &r.path;
    }
    out += fmt::format("   Line {}, Col {}: {}\n", r.line, r.column, r.match);
    if (!r.context.empty()) {
      out += r.context;
      out += '\n';
    }
  }
  if (output.truncated) {
    const int64_t shown = static_cast<int64_t>(output.results.size());
    // A count above the number shown can be quoted; when both are equal, the total is not known to
    // be complete.
    if (shown < output.total_matches) {
      out += fmt::format(
          "\n[Results truncated: {} of {} matches shown. Narrow the regex or the path to see the "
          "rest.]\n",
          shown, output.total_matches);
    } else {
      out += fmt::format(
          "\n[Results truncated: showing the first {} matches; more may exist. Narrow the regex "
          "or the path to see the rest.]\n",
          shown);
    }
  }
  return out;
}

}  // namespace engine::tools
