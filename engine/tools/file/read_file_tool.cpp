/*
 * Turns a JSON request into one page of a file's text, or into a notice when there is no text to
 * show. Execute resolves the path, stats it and sniffs its first bytes, so pictures are answered
 * without reading them whole; other files are read, passed through text extraction and handed to
 * Paginate. Pictures, empty files and files without a text layer give ordinary results, while a
 * bad path, a start beyond the end or an oversized document gives an error. Paginate limits a page
 * by lines first and by bytes second, and a shortened page names the line_number to go on from.
 */
#include "engine/tools/file/read_file_tool.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>

#include "base/fs/path_error.h"
#include "base/text/ascii.h"
#include "base/text/truncate.h"
#include "engine/docparse/docparse.h"
#include "engine/tools/file/content_sniff.h"
#include "engine/tools/file/file_io.h"

namespace engine::tools {
namespace {

using base::ErrorKind;

std::string ReadDescription() {
  return std::string("Read lines from a file. Supports ~ (home), relative, and absolute paths. ") +
         fmt::format(
             "Reads {} lines by default starting at line_number; pass limit for more "
             "(max {} per read). ",
             kReadDefaultLines, kReadMaxLines) +
         "Documents (PDF, Word incl. .doc, Excel incl. .xls, PowerPoint, OpenDocument, RTF, HTML, "
         "EPUB) have their "
         "text extracted automatically before paging \xe2\x80\x94 line_number works on the "
         "extracted text; a zip bundle "
         "returns its entry listing. Vision images (png/jpg/webp/gif) are returned as the image "
         "itself so you "
         "can see them; other image formats and files with no text layer report metadata/a notice "
         "instead of "
         "content \xe2\x80\x94 do not retry those. "
         "Output reports the line range, total line count and the next line_number to continue "
         "from. "
         "For large files, use grep first to find a relevant section, then read that chunk with "
         "line_number. "
         "If output is truncated, continue from the reported next line_number instead of "
         "re-reading the whole file. "
         "Do not use run (cat/head/tail) to read files.";
}

// The 1000 and 2000 are literals here, whereas ReadDescription formats them from the constants, so
// a change to kReadDefaultLines or kReadMaxLines must be repeated in this text.
constexpr char kReadSchema[] =
    R"({"type":"object","properties":{)"
    R"("path":{"type":"string","description":"The path of the file to read. Supports ~ (home), )"
    R"(relative, and absolute paths."},)"
    R"("line_number":{"type":"integer","description":"Optional 1-based starting line number. )"
    R"(If omitted, reads from line 1."},)"
    R"("limit":{"type":"integer","description":"Optional number of lines to read (default )"
    R"(1000, max 2000)."}},)"
    R"("required":["path"]})";

// The file text from the first byte of line `first` through line `last`
// (both counted from 1, last within the text), with the line feed that ends
// `last` when a line follows it.
std::string_view SliceLines(std::string_view text, int64_t first, int64_t last) {
  size_t begin = 0;
  // Relies on `first` lying within the text: past the last line feed, find gives npos and adding 1
  // wraps begin back to 0. Paginate rejects such a start beforehand.
  for (int64_t line = 1; line < first; ++line) begin = text.find('\n', begin) + 1;
  size_t end = begin;
  for (int64_t line = first; line <= last; ++line) {
    size_t feed = text.find('\n', end);
    if (feed == std::string_view::npos) return text.substr(begin);
    end = feed + 1;
  }
  return text.substr(begin, end - begin);
}

// The part of an over-long chunk that is shown: through its last line feed
// within the limit, or, when that would show nothing, the limit's worth of
// bytes without splitting a character.
std::string_view CutChunk(std::string_view chunk) {
  std::string_view head = chunk.substr(0, kReadMaxChunkBytes);
  size_t feed = head.rfind('\n');
  // A line feed at index 0 is passed over, since cutting there would show one empty line and
  // nothing of the long line after it.
  if (feed != std::string_view::npos && feed > 0) return head.substr(0, feed + 1);
  return base::text::TruncateToBytes(chunk, kReadMaxChunkBytes);
}

// The home folder is put in before cleaning, because cleaning "~/../x" first would reduce it to
// "x" and lose the "~". If no absolute path can be formed, the cleaned one is used and any failure
// shows up at the stat.
std::string ResolvePath(std::string_view raw, const HomeDirFunc& home_dir) {
  std::string cleaned = CleanPath(ExpandPath(raw, home_dir));
  auto abs = AbsPath(cleaned);
  return abs ? *abs : cleaned;
}

base::Result<std::string> Paginate(const std::string& path, std::string_view text, bool extracted,
                                   const ReadFileInput& in) {
  // Lines are line feeds plus one, so "a\n" has two lines, the second empty.
  const int64_t total = static_cast<int64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const int64_t first = in.line_number < 1 ? 1 : in.line_number;
  if (first > total) {
    return base::Fail(
        fmt::format("line_number {} is beyond end of file ({} has {} lines)", first, path, total),
        ErrorKind::kInvalidArgument);
  }
  int64_t count = in.limit < 1 ? kReadDefaultLines : std::min(in.limit, kReadMaxLines);
  // The sum cannot overflow, as first is at most total by now and count at most kReadMaxLines.
  // With 2500 lines, a start of 2001 and a count of 2000 reach 4000, which is clamped to 2500.
  const int64_t last = std::min(first + count - 1, total);
  std::string_view chunk = SliceLines(text, first, last);

  std::string header =
      extracted ? fmt::format("[Lines {}-{} of {} (total {} lines, text extracted from {})]\n",
                              first, last, path, total, base::text::ToLowerAscii(Extension(path)))
                : fmt::format("[Lines {}-{} of {} (total {} lines)]\n", first, last, path, total);

  // Tested before the line notice: when both limits apply, the byte cut ends earlier, so its line
  // number is the one to continue from.
  if (chunk.size() > kReadMaxChunkBytes) {
    std::string_view cut = CutChunk(chunk);
    const int64_t next = first + static_cast<int64_t>(std::count(cut.begin(), cut.end(), '\n'));
    return fmt::format(
        "{}{}\n\n[Chunk truncated: {} byte limit reached (chunk was {}). Continue with "
        "line_number={}.]",
        header, cut, FormatBytes(kReadMaxChunkBytes), FormatBytes(chunk.size()), next);
  }
  if (last < total) {
    return fmt::format(
        "{}{}\n\n[File continues: showing lines {}-{} of {} ({} remaining). Use line_number={} "
        "to read the next chunk, or raise limit (max {}).]",
        header, chunk, first, last, total, total - last, last + 1, kReadMaxLines);
  }
  return header + std::string(chunk);
}

// Serves both the check on the stat size and the one on the bytes read. The shifts round down to
// whole megabytes.
base::Error TooLargeToExtract(uint64_t size) {
  return base::Error(
      fmt::format(
          "file too large to extract ({} MB, max {} MB) \xe2\x80\x94 read it in another way",
          size >> 20, kExtractMaxBytes >> 20),
      ErrorKind::kTooLarge);
}

}  // namespace

ImageKind ClassifyImage(std::string_view head, std::string_view path) {
  std::string type = SniffContentType(head);
  if (type.starts_with("image/")) {
    bool vision = std::find(kVisionImageTypes.begin(), kVisionImageTypes.end(), type) !=
                  kVisionImageTypes.end();
    return vision ? ImageKind::kVision : ImageKind::kImage;
  }
  // A text verdict outranks the extension, so plain words in a file named ".bmp" are read as text.
  if (type.starts_with("text/") || type.starts_with("application/xml")) return ImageKind::kNone;
  // Any other verdict lands here, not just an unknown type: a ZIP signature under ".avif" still
  // counts as a picture.
  std::string ext = base::text::ToLowerAscii(Extension(path));
  bool listed = std::find(kExtraImageExtensions.begin(), kExtraImageExtensions.end(), ext) !=
                kExtraImageExtensions.end();
  return listed ? ImageKind::kImage : ImageKind::kNone;
}

// Units are powers of 1024: 60000 bytes give 60000 / 1024, shown as "58.6 KB".
std::string FormatBytes(uint64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  if (n < 1024 * 1024) return fmt::format("{:.1f} KB", static_cast<double>(n) / 1024);
  return fmt::format("{:.1f} MB", static_cast<double>(n) / (1024 * 1024));
}

std::string ExpandPath(std::string_view path, const HomeDirFunc& home_dir) {
  // "~name" is not expanded; the tilde must stand alone or be followed by a separator.
  if (path != "~" && !path.starts_with("~/") && !path.starts_with("~\\")) return std::string(path);
  auto home = home_dir ? home_dir() : base::Result<std::string>(std::unexpected(base::Error()));
  if (!home) return std::string(path);
  // "~" and "~/" have no rest. The size test also keeps substr(2) from throwing on the
  // one-character "~".
  return JoinPath(*home, path.size() <= 2 ? std::string_view() : path.substr(2));
}

ReadFileTool::ReadFileTool(HomeDirFunc home_dir)
    : BaseTool(kReadToolName, ReadDescription(), kReadSchema), home_dir_(std::move(home_dir)) {}

base::Result<std::string> ReadFileTool::Execute(const base::Context&, std::string_view input) {
  ReadFileInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (in.path.empty()) return base::Fail("path is required", ErrorKind::kInvalidArgument);
  const std::string path = ResolvePath(in.path, home_dir_);

  base::Result<FileInfo> info = StatFile(path);
  if (!info) {
    // Only a missing file gets the search hint; other stat failures keep their own cause behind a
    // prefix.
    if (info.error().kind() == ErrorKind::kNotFound) {
      return base::Fail(fmt::format("file not found: {} (check the path, or use glob/grep to "
                                    "locate it)",
                                    path),
                        ErrorKind::kNotFound);
    }
    return base::Fail(base::Error::Wrap("failed to stat file", std::move(info).error()));
  }
  if (info->is_dir) {
    return base::Fail(
        fmt::format("path is a directory, not a file: {} (use ls or glob to explore it)", path),
        ErrorKind::kInvalidArgument);
  }
  const uint64_t size = info->size;

  // A file that cannot be opened a second time is sniffed as zero bytes.
  auto head = ReadHead(path, kSniffLength);
  // Carrying on with zeros leaves the picture decision to the extension; if that finds none,
  // ReadWholeFile reports the actual failure.
  std::string prefix = head ? std::move(*head) : std::string(kSniffLength, '\0');
  const std::string ext = base::text::ToLowerAscii(Extension(path));
  switch (ClassifyImage(prefix, path)) {
    case ImageKind::kImage:
      return fmt::format(
          "[Image file: {} ({}, {}). This format cannot be sent to vision models (supported: "
          "png/jpg/webp/gif) \xe2\x80\x94 ask the user for a png/jpg copy, or extract metadata "
          "with run.]",
          path, ext, FormatBytes(size));
    case ImageKind::kVision:
      // A picture of exactly the limit is still attached.
      if (size > kVisionMaxBytes) {
        return fmt::format(
            "[Image file: {} ({}, {}) \xe2\x80\x94 too large for the vision pipeline (limit {} "
            "MB). Ask the user for a smaller copy or resize it with run.]",
            path, ext, FormatBytes(size), kVisionMaxBytes >> 20);
      }
      return fmt::format(
          "[image: {}]\nImage file: {} ({}, {}). The image itself is attached for vision models.",
          path, BaseName(path), ext, FormatBytes(size));
    case ImageKind::kNone:
      break;
  }

  // Refused before the whole file is read when its size already says so.
  std::string_view signature = std::string_view(prefix).substr(0, kSignatureLength);
  // Skipped when the head could not be read, as the zeros in prefix say nothing about the content.
  if (head && docparse::NeedsExtraction(signature) && size > kExtractMaxBytes) {
    return base::Fail(TooLargeToExtract(size));
  }
  ASSIGN_OR_RETURN(auto data, ReadWholeFile(path), "failed to read file");
  signature = std::string_view(data).substr(0, kSignatureLength);
  // Checked again on the bytes in hand, because the file may have changed since the stat.
  if (docparse::NeedsExtraction(signature) && data.size() > kExtractMaxBytes) {
    return base::Fail(TooLargeToExtract(data.size()));
  }

  auto text = docparse::ExtractText(path, data);
  if (!text) {
    if (docparse::IsNoTextLayer(text.error())) {
      return fmt::format(
          "[binary file: {}, {} bytes \xe2\x80\x94 no text layer (image/archive/unsupported "
          "format); use information already present in the conversation]",
          path, data.size());
    }
    return std::unexpected(std::move(text).error());
  }
  // Has to come before Paginate, which would count an empty text as one line.
  if (text->empty()) return fmt::format("[Empty file: {}]", path);
  // Text that differs from the raw bytes was extracted, and the header then says so, because its
  // line numbers are not those of the file itself.
  return Paginate(path, *text, *text != data, in);
}

std::shared_ptr<ReadFileTool> NewReadFileTool() { return std::make_shared<ReadFileTool>(); }

}  // namespace engine::tools
