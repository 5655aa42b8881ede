/*
 * Parses the input, creates the parent folders of the cleaned path, notes whether the target
 * already exists, and hands the content to one atomic write, so a failure at any step returns
 * before the success message is built.
 */
#include "engine/tools/file/write_file_tool.h"

#include <fmt/core.h>

#include "base/fs/directories.h"
#include "base/fs/utf8_path.h"
#include "engine/tools/file/file_io.h"
#include "engine/tools/file/file_path.h"

namespace engine::tools {
namespace {

constexpr char kWriteDescription[] =
    "Write content to a file at the specified path. If the file exists, it will be overwritten. "
    "Use this when creating new files or completely rewriting existing files. For small targeted "
    "changes to an existing file, use edit instead \xe2\x80\x94 a full overwrite risks losing "
    "content you have not read.";

constexpr char kWriteSchema[] =
    R"({"type":"object","properties":{)"
    R"("path":{"type":"string","description":"The path of the file"},)"
    R"("content":{"type":"string","description":"The content to write"}},)"
    R"("required":["path","content"]})";

}  // namespace

WriteFileTool::WriteFileTool() : BaseTool(kWriteToolName, kWriteDescription, kWriteSchema) {}

base::Result<std::string> WriteFileTool::Execute(const base::Context&, std::string_view input) {
  WriteFileInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (in.path.empty()) return base::Fail("path is required", base::ErrorKind::kInvalidArgument);
  const std::string path = CleanPath(in.path);

  // Must come before the write, which needs the parent folder to be there.
  RETURN_IF_ERROR(base::fs::CreateDirectories(base::fs::PathFromUtf8(DirName(path)), kNewDirMode),
                  "failed to create directory");
  // Has to be asked before the write, since afterwards the file exists either way and the message
  // could not tell "created" from "overwritten".
  const bool existed = StatFile(path).has_value();
  RETURN_IF_ERROR(WriteFileAtomic(path, in.content), "failed to write file");
  // The size counts bytes, not characters: "é" adds 2 in UTF-8.
  return fmt::format("File {} successfully: {} ({} bytes)", existed ? "overwritten" : "created",
                     path, in.content.size());
}

std::shared_ptr<WriteFileTool> NewWriteFileTool() { return std::make_shared<WriteFileTool>(); }

}  // namespace engine::tools
