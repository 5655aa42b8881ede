// The content search tool "grep": finds a regular expression or plain text in
// every file below a folder, or in one file, and returns each hit with its
// file, line, column, matched text and two lines of context on either side.
//
// It runs ripgrep when the search path has it and falls back to the built-in
// search when ripgrep is absent or fails. Every successful search is
// remembered for 30 seconds under the tool's arguments in a cache that the
// whole process shares, so a repeated call is answered from memory.
#ifndef ENGINE_TOOLS_SEARCH_GREP_TOOL_H_
#define ENGINE_TOOLS_SEARCH_GREP_TOOL_H_

#include <memory>
#include <string>

#include "engine/tools/parse_input.h"
#include "engine/tools/search/search_cache.h"
#include "engine/tools/search/search_programs.h"
#include "engine/tools/tool.h"

namespace engine::tools {

inline constexpr char kGrepToolName[] = "grep";

struct GrepInput {
  std::string path;
  std::string regex;
  std::string file_pattern;

  void DescribeFields(FieldList& f) {
    f.Add("path", &path);
    f.Add("regex", &regex);
    f.Add("file_pattern", &file_pattern);
  }
};

struct GrepToolOptions {
  // Where ripgrep is; empty text means it is absent.
  ProgramLookup rg_binary = RgBinary;
  // Must outlive the tool.
  SearchCache* cache = &DefaultSearchCache();
};

class GrepTool : public BaseTool {
 public:
  explicit GrepTool(GrepToolOptions options = {});

  // Fails with "path is required", "regex is required", the context's error,
  // or the built-in search's errors ("invalid regex pattern: ...", "path not
  // found: PATH", "failed to stat path: ...", "failed to find files: ...").
  // ripgrep's own failures only switch to the built-in search.
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  GrepToolOptions options_;
};

std::shared_ptr<GrepTool> NewGrepTool();

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_SEARCH_GREP_TOOL_H_
