// The "ls" tool: lists the entries of one directory, folders marked apart
// from everything else (symbolic links included), sorted by name, without
// recursing, sizes or times. The path is cleaned but neither made absolute
// nor "~"-expanded. The tool keeps no state between calls.
#ifndef ENGINE_TOOLS_FILE_LS_TOOL_H_
#define ENGINE_TOOLS_FILE_LS_TOOL_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tools/parse_input.h"
#include "engine/tools/tool.h"

namespace engine::tools {

inline constexpr char kLsToolName[] = "ls";

// Most entries one listing shows.
inline constexpr size_t kLsMaxEntries = 500;

struct LsInput {
  std::string path;

  void DescribeFields(FieldList& f) { f.Add("path", &path); }
};

struct DirEntry {
  std::string name;
  bool is_dir = false;  // a folder itself, not a link to one
};

struct DirListing {
  std::vector<DirEntry> entries;  // the first `limit` by name in byte order
  size_t total = 0;               // entries in the folder
};

// The entries of the folder at `path`, sorted by name, at most `limit` kept.
base::Result<DirListing> ListFilesUpTo(const std::string& path, size_t limit);

class LsTool : public BaseTool {
 public:
  LsTool();

  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;
};

std::shared_ptr<LsTool> NewLsTool();

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_FILE_LS_TOOL_H_
