// The "read" tool: pages through a file in ranges of lines. Documents (PDF,
// office files, RTF, HTML, EPUB, ZIP bundles) have their text extracted first;
// pictures are answered with a notice, or, for the formats vision models take,
// with the image marker line that makes the host attach the picture itself.
//
// Paths are whatever the model names: a leading "~" is the home folder, a
// relative path is taken against the working directory, and every message
// shows the resolved absolute path. The tool keeps no state between calls.
#ifndef ENGINE_TOOLS_FILE_READ_FILE_TOOL_H_
#define ENGINE_TOOLS_FILE_READ_FILE_TOOL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/tools/file/file_path.h"
#include "engine/tools/parse_input.h"
#include "engine/tools/tool.h"

namespace engine::tools {

inline constexpr char kReadToolName[] = "read";

// Lines shown when the call names no limit, and the most one call shows.
inline constexpr int64_t kReadDefaultLines = 1000;
inline constexpr int64_t kReadMaxLines = 2000;
// Most bytes of file text in one result.
inline constexpr size_t kReadMaxChunkBytes = 51200;
// Largest picture handed to vision models.
inline constexpr uint64_t kVisionMaxBytes = uint64_t{10} << 20;
// Largest file carrying a document signature that is extracted.
inline constexpr uint64_t kExtractMaxBytes = uint64_t{64} << 20;
// Leading bytes examined for a document signature.
inline constexpr size_t kSignatureLength = 64;

// The content types sent to vision models as the picture itself.
inline constexpr std::array<std::string_view, 4> kVisionImageTypes = {"image/png", "image/jpeg",
                                                                      "image/webp", "image/gif"};
// Extensions of pictures that the content sniffer does not recognise.
inline constexpr std::array<std::string_view, 7> kExtraImageExtensions = {
    ".bmp", ".tiff", ".tif", ".ico", ".heic", ".heif", ".avif"};

struct ReadFileInput {
  std::string path;
  int64_t line_number = 0;  // first line shown, from 1
  int64_t limit = 0;        // lines shown

  void DescribeFields(FieldList& f) {
    f.Add("path", &path);
    f.Add("line_number", &line_number);
    f.Add("limit", &limit);
  }
};

enum class ImageKind {
  kNone,    // not a picture
  kVision,  // a picture vision models take
  kImage,   // a picture in another format
};

// Classifies a file by its leading bytes (`head`, sniffed) and, when the
// sniffer has no answer, by the extension of `path`.
ImageKind ClassifyImage(std::string_view head, std::string_view path);

// "%d B" below 1 KiB, "%.1f KB" below 1 MiB, else "%.1f MB".
std::string FormatBytes(uint64_t n);

// "~", "~/rest" and "~\rest" become the home folder (joined with the rest);
// any other path, or every path when the home folder is unknown, is returned
// unchanged.
using HomeDirFunc = std::function<base::Result<std::string>()>;
std::string ExpandPath(std::string_view path, const HomeDirFunc& home_dir);

class ReadFileTool : public BaseTool {
 public:
  // `home_dir` finds the folder a leading "~" stands for.
  explicit ReadFileTool(HomeDirFunc home_dir = UserHomeDir);

  base::Result<std::string> Execute(const base::Context& ctx, std::string_view input) override;

 private:
  HomeDirFunc home_dir_;
};

std::shared_ptr<ReadFileTool> NewReadFileTool();

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_FILE_READ_FILE_TOOL_H_
