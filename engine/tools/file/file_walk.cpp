#include "engine/tools/file/file_walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/text/ascii.h"
#include "engine/tools/file/clean_path.h"
#include "engine/tools/file/name_match.h"

namespace engine::tools {
namespace {

namespace fs = std::filesystem;

// A folder the walk may enter, judged by its name alone.
bool MayEnter(std::string_view name) {
  if (name == "." || name == "..") return true;
  return !IsSkippedDir(name) && !name.starts_with('.');
}

// The last element of a cleaned path ("/" for the root itself).
std::string_view LastElement(std::string_view path) {
  if (path.size() > 1) {
    size_t slash = path.find_last_of(static_cast<char>(fs::path::preferred_separator));
#ifdef _WIN32
    size_t other = path.find_last_of('/');
    if (other != std::string_view::npos && (slash == std::string_view::npos || other > slash)) {
      slash = other;
    }
#endif
    if (slash != std::string_view::npos) return path.substr(slash + 1);
  }
  return path;
}

bool AdmitFile(std::string_view name, const fs::directory_entry& entry, std::string_view pattern) {
  if (name.starts_with('.')) return false;
  std::error_code ec;
  // A link is judged as the link itself: its own size is never near the cap.
  if (!entry.is_symlink(ec) && entry.is_regular_file(ec)) {
    uintmax_t size = entry.file_size(ec);
    if (ec || size > kMaxWalkFileSize) return false;
  }
  if (HasSkippedExtension(name)) return false;
  if (!pattern.empty() && !MatchName(pattern, name)) return false;
  return true;
}

}  // namespace

bool IsSkippedDir(std::string_view name) {
  return std::find(kSkipDirs.begin(), kSkipDirs.end(), name) != kSkipDirs.end();
}

bool HasSkippedExtension(std::string_view name) {
  size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  std::string ext = base::text::ToLowerAscii(name.substr(dot));
  return std::find(kSkipExts.begin(), kSkipExts.end(), ext) != kSkipExts.end();
}

base::Result<std::vector<std::string>> FindFiles(const base::Context& ctx, const std::string& root,
                                                 std::string_view pattern) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  std::vector<std::string> files;
  std::error_code ec;
  const fs::path root_path(root);
  // The start folder is walked even when it is reached through a link.
  if (!fs::is_directory(root_path, ec)) {
    fs::directory_entry entry(root_path, ec);
    if (!ec && entry.exists(ec) && AdmitFile(LastElement(root), entry, pattern)) {
      files.push_back(root);
    }
    return files;
  }
  if (!MayEnter(LastElement(CleanPath(root)))) return files;

  // One frame per open folder: its entries in name order and the next one
  // to visit, so the tree comes out in lexical order without recursion.
  struct Frame {
    std::string dir;
    std::vector<fs::directory_entry> entries;
    size_t next = 0;
  };
  auto open = [&](std::string dir) {
    Frame frame{.dir = std::move(dir)};
    fs::directory_iterator it(fs::path(frame.dir), fs::directory_options::none, ec);
    if (!ec) {
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        frame.entries.push_back(*it);
      }
    }
    std::sort(frame.entries.begin(), frame.entries.end(), [](const auto& a, const auto& b) {
      return a.path().filename().native() < b.path().filename().native();
    });
    return frame;
  };

  std::vector<Frame> stack;
  stack.push_back(open(root));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const fs::directory_entry& entry = top.entries[top.next++];
    const std::string name = entry.path().filename().string();
    std::string path = JoinPath(top.dir, name);
    std::error_code entry_ec;
    const bool is_link = entry.is_symlink(entry_ec);
    if (entry_ec) continue;
    const bool is_dir = !is_link && entry.is_directory(entry_ec);
    if (entry_ec) continue;
    if (!is_dir) {
      if (AdmitFile(name, entry, pattern)) files.push_back(std::move(path));
      continue;
    }
    if (!MayEnter(name)) continue;
    if (auto err = ctx.Err()) return base::Fail(*err);
    stack.push_back(open(std::move(path)));  // `top` is not used past this point
  }
  return files;
}

}  // namespace engine::tools
