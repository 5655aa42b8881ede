// The "write" tool: replaces a whole file with the given content, creating
// missing parent folders, through one atomic replacement (file_io.h) that
// keeps an existing file's permission bits. The path is cleaned and otherwise
// used as named: relative to the working directory, a leading "~" an ordinary
// folder name. The tool keeps no state between calls.
#ifndef ENGINE_TOOLS_FILE_WRITE_FILE_TOOL_H_
#define ENGINE_TOOLS_FILE_WRITE_FILE_TOOL_H_

#include <memory>
#include <string>
#include <string_view>

#include "engine/tools/parse_input.h"
#include "engine/tools/tool.h"

namespace engine::tools {

inline constexpr char kWriteToolName[] = "write";

struct WriteFileInput {
  std::string path;
  std::string content;  // absent: an empty file

  void DescribeFields(FieldList& f) {
    f.Add("path", &path);
    f.Add("content", &content);
  }
};

class WriteFileTool : public BaseTool {
 public:
  WriteFileTool();

  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;
};

std::shared_ptr<WriteFileTool> NewWriteFileTool();

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_FILE_WRITE_FILE_TOOL_H_
