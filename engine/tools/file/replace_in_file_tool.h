// The "edit" tool: applies search-and-replace blocks to a file in order, each
// to the text the previous ones left, and writes the result in one atomic
// replacement (file_io.h). A block replaces the first exact occurrence of its
// search text; failing that, a white-space-tolerant match anchored on the
// search text's longest line replaces whole lines. One block that matches
// neither way fails the call and nothing is written. The result compares the
// file before and after, line by line.
#ifndef ENGINE_TOOLS_FILE_REPLACE_IN_FILE_TOOL_H_
#define ENGINE_TOOLS_FILE_REPLACE_IN_FILE_TOOL_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tools/parse_input.h"
#include "engine/tools/tool.h"

namespace engine::tools {

inline constexpr char kEditToolName[] = "edit";

struct ReplacementBlock {
  std::string search;
  std::string replace;

  void DescribeFields(FieldList& f) {
    f.Add("search", &search);
    f.Add("replace", &replace);
  }
};

struct ReplaceInFileInput {
  std::string path;
  std::string search;  // the single block, used when `replacements` is empty
  std::string replace;
  std::vector<ReplacementBlock> replacements;

  void DescribeFields(FieldList& f) {
    f.Add("path", &path);
    f.Add("search", &search);
    f.Add("replace", &replace);
    f.Add("replacements", &replacements);
  }
};

// Each run of white space (Unicode's) followed by other text becomes one
// space; white space at the end goes.
std::string NormalizeWhitespace(std::string_view s);

// The white-space-tolerant match: finds a line equal (trimmed) to the search
// text's longest line (trimmed), takes as many lines as the search text has
// around it, starting half that many lines above it, and, when those lines
// contain the search text once both are normalised, replaces them with
// `replace`. Nullopt when no such window exists or the anchor is blank.
std::optional<std::string> ApplyLineAnchorFallback(std::string_view content,
                                                   std::string_view search,
                                                   std::string_view replace);

// Position-by-position comparison of the lines of `before` and `after`, fenced
// as a diff block: " line" when equal, "-old" then "+new" when not, then the
// surplus lines of either side.
std::string ComputeDiff(std::string_view before, std::string_view after);

class ReplaceInFileTool : public BaseTool {
 public:
  ReplaceInFileTool();

  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;
};

std::shared_ptr<ReplaceInFileTool> NewReplaceInFileTool();

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_FILE_REPLACE_IN_FILE_TOOL_H_
