#include "engine/tools/file/ls_tool.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/fs/path_error.h"
#include "engine/tools/file/file_path.h"

namespace engine::tools {
namespace {

using base::ErrorKind;

constexpr char kDescription[] =
    "List the files and directories at the specified path, with names, types and sizes. Use it "
    "to explore a directory. To find files by name pattern anywhere below a directory, use glob; "
    "to search file contents, use grep.";

constexpr char kSchema[] =
    R"({"type":"object","properties":{)"
    R"("path":{"type":"string","description":"The directory path to list"}},)"
    R"("required":["path"]})";

constexpr char kFolderMark[] = "\xf0\x9f\x93\x81 ";  // 📁
constexpr char kFileMark[] = "\xf0\x9f\x93\x84 ";    // 📄

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The entry's own type; a link is not followed.
bool IsFolder(DIR* dir, const struct dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
  struct stat st {};
  return ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode);
}

}  // namespace

base::Result<DirListing> ListFilesUpTo(const std::string& path, size_t limit) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) return base::Fail(base::fs::PathError("open", path, errno));
  // A max-heap of the smallest `limit` names, so a huge folder costs no more
  // memory than the listing shows.
  auto by_name = [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; };
  DirListing listing;
  while (true) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return base::Fail(base::fs::PathError("readdirent", path, errno));
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    ++listing.total;
    if (listing.entries.size() == limit) {
      if (limit == 0 || name >= listing.entries.front().name) continue;
      std::pop_heap(listing.entries.begin(), listing.entries.end(), by_name);
      listing.entries.pop_back();
    }
    listing.entries.push_back(DirEntry{std::string(name), IsFolder(dir.get(), entry)});
    std::push_heap(listing.entries.begin(), listing.entries.end(), by_name);
  }
  std::sort_heap(listing.entries.begin(), listing.entries.end(), by_name);
  return listing;
}

LsTool::LsTool() : BaseTool(kLsToolName, kDescription, kSchema) {}

base::Result<std::string> LsTool::Execute(const base::Context&, std::string_view input) {
  LsInput in;
  RETURN_IF_ERROR(ParseInput(input, in));
  if (in.path.empty()) return base::Fail("path is required", ErrorKind::kInvalidArgument);
  const std::string path = CleanPath(in.path);

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENOENT) {
      return base::Fail(fmt::format("path not found: {}", path), ErrorKind::kNotFound);
    }
    return base::Fail(
        base::Error::Wrap("failed to stat path", base::fs::PathError("stat", path, err)));
  }
  if (!S_ISDIR(st.st_mode)) {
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
  if (listing.total > listing.entries.size()) {
    out += fmt::format(
        "\n[Listing truncated: {} of {} entries shown. Narrow the path to see the rest.]\n",
        listing.entries.size(), listing.total);
  }
  return out;
}

std::shared_ptr<LsTool> NewLsTool() { return std::make_shared<LsTool>(); }

}  // namespace engine::tools
