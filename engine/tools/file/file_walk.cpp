#include "engine/tools/file/file_walk.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "base/fs/utf8_path.h"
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
    size_t end = path.size();
    while (end > 0 && !IsPathSeparator(path[end - 1])) --end;
    if (end > 0) return path.substr(end);
  }
  return path;
}

bool AdmitFile(std::string_view name, const fs::directory_entry& entry, std::string_view pattern) {
  if (name.starts_with('.')) return false;
  if (HasSkippedExtension(name)) return false;
  if (!pattern.empty() && !MatchName(pattern, name)) return false;
  // The size last: it takes a call to the system.
  std::error_code ec;
  // A link is judged as the link itself: its own size is never near the cap.
  if (!entry.is_symlink(ec) && entry.is_regular_file(ec)) {
    uintmax_t size = entry.file_size(ec);
    if (ec || size > kMaxWalkFileSize) return false;
  }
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
  const fs::path root_path = base::fs::PathFromUtf8(root);
  // The start folder is walked even when it is reached through a link.
  if (!fs::is_directory(root_path, ec)) {
    fs::directory_entry entry(root_path, ec);
    if (!ec && entry.exists(ec) && AdmitFile(LastElement(root), entry, pattern)) {
      files.push_back(root);
    }
    return files;
  }
  if (!MayEnter(LastElement(CleanPath(root)))) return files;

  // The folders are read on a few threads; each folder's admitted files and
  // the folders it enters are kept in name order, and the tree is put
  // together in lexical order once all are read.
  struct Entry {
    std::string path;
    bool is_folder = false;
  };
  auto list = [&](const std::string& dir) {
    // Names in UTF-8, sorted by their bytes on every system.
    std::vector<std::pair<std::string, fs::directory_entry>> found;
    std::error_code list_ec;
    fs::directory_iterator it(base::fs::PathFromUtf8(dir), fs::directory_options::none, list_ec);
    if (!list_ec) {
      for (; it != fs::directory_iterator(); it.increment(list_ec)) {
        if (list_ec) break;
        found.emplace_back(base::fs::Utf8FromPath(it->path().filename()), *it);
      }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Entry> entries;
    for (const auto& [name, entry] : found) {
      std::error_code entry_ec;
      const bool is_link = entry.is_symlink(entry_ec);
      if (entry_ec) continue;
      const bool is_dir = !is_link && entry.is_directory(entry_ec);
      if (entry_ec) continue;
      if (is_dir ? MayEnter(name) : AdmitFile(name, entry, pattern)) {
        entries.push_back(Entry{.path = JoinPath(dir, name), .is_folder = is_dir});
      }
    }
    return entries;
  };

  std::mutex mu;
  std::condition_variable wake;
  std::unordered_map<std::string, std::vector<Entry>> listings;  // guarded by mu
  std::vector<std::string> queue{root};                          // guarded by mu
  size_t busy = 0;                                               // guarded by mu
  auto work = [&] {
    std::unique_lock lock(mu);
    for (;;) {
      wake.wait(lock, [&] { return !queue.empty() || busy == 0 || ctx.Done(); });
      if (queue.empty() || ctx.Done()) {
        wake.notify_all();
        return;
      }
      std::string dir = std::move(queue.back());
      queue.pop_back();
      ++busy;
      lock.unlock();
      std::vector<Entry> entries = list(dir);
      lock.lock();
      --busy;
      for (const Entry& e : entries) {
        if (e.is_folder) queue.push_back(e.path);
      }
      listings.emplace(std::move(dir), std::move(entries));
      wake.notify_all();
    }
  };
  const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::thread> threads;
  try {
    for (size_t i = 1; i < workers; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Out of threads: the ones started and this one read every folder.
  }
  work();
  for (std::thread& t : threads) t.join();
  if (auto err = ctx.Err()) return base::Fail(*err);

  // One frame per folder being put out: its entries and the next one.
  struct Frame {
    const std::vector<Entry>* entries;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{.entries = &listings[root]});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries->size()) {
      stack.pop_back();
      continue;
    }
    const Entry& entry = (*top.entries)[top.next++];
    if (!entry.is_folder) {
      files.push_back(entry.path);
      continue;
    }
    stack.push_back(Frame{.entries = &listings[entry.path]});  // `top` is not used past this point
  }
  return files;
}

}  // namespace engine::tools
