// The file-name search tool "glob": lists the files below a folder whose
// name matches a shell-style pattern, sorted, at most 500.
//
// It runs fd when the search path has it (fd also honours ignore files such
// as .gitignore) and walks the folder itself when fd is absent, fails or
// finds nothing. It keeps no cache.
#ifndef ENGINE_TOOLS_SEARCH_GLOB_TOOL_H_
#define ENGINE_TOOLS_SEARCH_GLOB_TOOL_H_

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "engine/tools/parse_input.h"
#include "engine/tools/search/search_programs.h"
#include "engine/tools/tool.h"

namespace engine::tools {

inline constexpr char kGlobToolName[] = "glob";

// The folder names handed to fd to leave out: those of kSkipDirs that do not
// begin with a dot (fd skips hidden folders by itself).
inline constexpr std::array<std::string_view, 7> kFdExcludes = {
    "node_modules", "vendor", "__pycache__", "dist", "build", "target", "out",
};

struct GlobInput {
  std::string path;
  std::string pattern;

  void DescribeFields(FieldList& f) {
    f.Add("path", &path);
    f.Add("pattern", &pattern);
  }
};

struct GlobToolOptions {
  // Where fd is; empty text means it is absent.
  ProgramLookup fd_binary = FdBinary;
};

class GlobTool : public BaseTool {
 public:
  explicit GlobTool(GlobToolOptions options = {});

  // Fails with "path is required", "path not found: PATH", "failed to stat
  // path: ...", "path is not a directory: PATH", the context's error, or
  // "failed to find files: ...". fd's own failures only switch to the walk.
  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  GlobToolOptions options_;
};

std::shared_ptr<GlobTool> NewGlobTool();

// The arguments fd is started with. The folder is given as
// "--search-path=DIR" and the pattern after "--", so neither can be taken for
// an option.
std::vector<std::string> FdArgs(const std::string& dir, const std::string& pattern);

// Runs fd (`fd`, a full path; empty: not installed) and returns the paths it
// lists, trimmed, without empty lines, sorted byte-wise. nullopt when fd is
// not installed. Fails with the context's error when it ended first, else
// "fd failed: ...: STDERR".
base::Result<std::optional<std::vector<std::string>>> FindFilesFD(const base::Context& ctx,
                                                                  const std::string& fd,
                                                                  const std::string& dir,
                                                                  const std::string& pattern);

// "No files found." or "Found N files:\n" with one path a line, and a note
// when the list reached the cap.
std::string FormatFindFiles(const std::vector<std::string>& paths);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_SEARCH_GLOB_TOOL_H_
