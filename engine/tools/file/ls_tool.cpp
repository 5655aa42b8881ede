/*
 * Turns one folder into a text listing for a tool call. Execute parses the input, cleans the path
 * and stats it first, so that a missing path and a path that is no folder get messages of their
 * own. ListFilesUpTo then reads the whole folder but keeps only the smallest names up to the
 * limit. Its total counts the dropped entries too, and Execute compares it with the number kept to
 * decide whether to add the truncation note.
 */
#include "engine/tools/file/ls_tool.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>

#include "base/fs/directory_entries.h"
#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"
#include "engine/tools/file/file_io.h"
#include "engine/tools/file/file_path.h"

namespace engine::tools {
namespace {

using base::ErrorKind;

constexpr char kLsDescription[] =
    "List the files and directories at the specified path, with names, types and sizes. Use it "
    "to explore a directory. To find files by name pattern anywhere below a directory, use glob; "
    "to search file contents, use grep.";

constexpr char kLsSchema[] =
    R"({"type":"object","properties":{)"
    R"("path":{"type":"string","description":"The directory path to list"}},)"
    R"("required":["path"]})";

constexpr char kFolderMark[] = "\xf0\x9f\x93\x81 ";  // 📁
constexpr char kFileMark[] = "\xf0\x9f\x93\x84 ";    // 📄

}  // namespace

base::Result<DirListing> ListFilesUpTo(const std::string& path, size_t limit) {
  // A max-heap of the smallest `limit` names, so a huge folder costs no more
  // memory than the listing shows.
  auto by_name = [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; };
  DirListing listing;
  RETURN_IF_ERROR(base::fs::ForEachEntry(base::fs::PathFromUtf8(path), [&](const base::fs::
                                                                               DirectoryEntry&
                                                                                   entry) {
    ++listing.total;
    if (listing.entries.size() == limit) {
      // The front of the heap is the largest name kept, so a name at or above it cannot belong to
      // the listing. With limit 3 and b, d, e kept, "f" is passed over and "a" pushes out e. A
      // limit of 0 must be tested first, because front() of an empty vector is undefined.
      if (limit == 0 || entry.name >= listing.entries.front().name) return true;
      // pop_heap only moves the largest name to the back, and pop_back then removes it. Each heap
      // call here must use the same by_name order.
      std::pop_heap(listing.entries.begin(), listing.entries.end(), by_name);
      listing.entries.pop_back();
    }
    listing.entries.push_back(DirEntry{entry.name, entry.type == base::fs::EntryType::kDirectory});
    std::push_heap(listing.entries.begin(), listing.entries.end(), by_name);
    return true;
  }));
  // sort_heap needs an intact heap and leaves the names ascending.
  std::sort_heap(listing.entries.begin(), listing.entries.end(), by_name);
  return listing;
}

LsTool::LsTool() : BaseTool(kLsToolName, kLsDescription, kLsSchema) {}

base::Result<std::string> LsTool::Execute(const base::Context&, std::string_view input) {
  LsInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (in.path.empty()) return base::Fail("path is required", ErrorKind::kInvalidArgument);
  const std::string path = CleanPath(in.path);

  base::Result<FileInfo> info = StatFile(path);
  if (!info) {
    if (info.error().kind() == ErrorKind::kNotFound) {
      return base::Fail(fmt::format("path not found: {}", path), ErrorKind::kNotFound);
    }
    return base::Fail(base::Error::Wrap("failed to stat path", std::move(info).error()));
  }
  if (!info->is_dir) {
    return base::Fail(fmt::format("path is not a directory: {}", path),
                      ErrorKind::kInvalidArgument);
  }

  ASSIGN_OR_RETURN(auto listing, ListFilesUpTo(path, kLsMaxEntries), "failed to read directory");
  std::string out = fmt::format("Contents of {}:\n\n", path);
  for (const DirEntry& entry : listing.entries) {
    out += entry.is_dir ? kFolderMark : kFileMark;
    out += entry.name;
    out += '\n';
  }
  // A folder of exactly 500 entries gets no note; one of 501 does.
  if (listing.total > listing.entries.size()) {
    out += fmt::format(
        "\n[Listing truncated: {} of {} entries shown. Narrow the path to see the rest.]\n",
        listing.entries.size(), listing.total);
  }
  return out;
}

std::shared_ptr<LsTool> NewLsTool() { return std::make_shared<LsTool>(); }

}  // namespace engine::tools
