#include <fmt/core.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include "base/fs/atomic_write.h"
#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/internal/skills/skills.h"

namespace desktop::skills {
namespace {

namespace stdfs = std::filesystem;
using base::Error;
using base::Fail;
using base::Ok;
using base::Status;

constexpr std::string_view kEmbeddedRoot = "builtin/";
constexpr mode_t kFileMode = 0644;

// Serialises the mirroring within the process: one call's clean-up must not
// delete the temporary file another call is about to rename into place.
std::mutex& MaterializeMutex() {
  static std::mutex mu;
  return mu;
}

Error FsError(std::string_view op, const stdfs::path& path, const std::error_code& ec) {
  return base::fs::PathError(op, path, base::fs::ErrnoOfCode(ec));
}

// Makes `dir` a real folder: created when missing (0755); a link or a file
// standing there is removed first (only the link itself, never its target).
Status EnsureRealDir(const stdfs::path& dir) {
  std::error_code ec;
  stdfs::file_status st = stdfs::symlink_status(dir, ec);
  if (!ec && stdfs::is_directory(st)) return Ok();
  if (!ec && stdfs::exists(st)) {
    if (!stdfs::remove(dir, ec) && ec) return Fail(FsError("remove", dir, ec));
  }
  if (!stdfs::create_directory(dir, ec) && ec) return Fail(FsError("mkdir", dir, ec));
  stdfs::permissions(dir,
                     stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                         stdfs::perms::others_read | stdfs::perms::others_exec,
                     stdfs::perm_options::replace, ec);
  return Ok();
}

// Every folder from `target` down to the parent of `rel`.
Status EnsureParents(const stdfs::path& target, const stdfs::path& rel) {
  stdfs::path dir = target;
  RETURN_IF_ERROR(EnsureRealDir(dir));
  for (const stdfs::path& part : rel.parent_path()) {
    // check-paths: a path already
    dir /= part;
    RETURN_IF_ERROR(EnsureRealDir(dir));
  }
  return Ok();
}

// True when `path` is a regular file (not a link) holding exactly `data`.
bool HoldsExactly(const stdfs::path& path, std::string_view data) {
  std::error_code ec;
  stdfs::file_status st = stdfs::symlink_status(path, ec);
  if (ec || !stdfs::is_regular_file(st)) return false;
  if (stdfs::file_size(path, ec) != data.size() || ec) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str() == data;
}

// Deletes every file below `dir` whose path relative to `root` is not
// embedded. Links are neither followed nor deleted; folders stay; failures
// are ignored.
void Clean(const stdfs::path& root, const stdfs::path& dir,
           const std::map<std::string, std::string_view>& embedded) {
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<stdfs::directory_entry> entries;
  for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  for (const stdfs::directory_entry& entry : entries) {
    stdfs::file_status st = entry.symlink_status(ec);
    if (ec || stdfs::is_symlink(st)) continue;
    if (stdfs::is_directory(st)) {
      Clean(root, entry.path(), embedded);
      continue;
    }
    const std::u8string generic = entry.path().lexically_relative(root).generic_u8string();
    const std::string rel(generic.begin(), generic.end());
    if (!embedded.contains(rel)) stdfs::remove(entry.path(), ec);
  }
}

}  // namespace

Status Materialize(const base::embed::FileSet& files, const stdfs::path& target) {
  std::map<std::string, std::string_view> embedded;
  for (const base::embed::File& f : files.files()) {
    std::string_view path = f.Path();
    if (!path.starts_with(kEmbeddedRoot) || path.size() == kEmbeddedRoot.size()) continue;
    embedded.emplace(path.substr(kEmbeddedRoot.size()), f.Data());
  }
  if (embedded.empty()) return Fail(Error("skills: no embedded builtin skills"));

  std::lock_guard lock(MaterializeMutex());
  for (const auto& [rel, data] : embedded) {
    stdfs::path rel_path = base::fs::PathFromUtf8(rel).make_preferred();
    // check-paths: a path already
    stdfs::path dest = target / rel_path;
    if (HoldsExactly(dest, data)) continue;
    RETURN_IF_ERROR(EnsureParents(target, rel_path), fmt::format("skills: mkdir for {}", rel));
    // Renamed over any link standing at `dest`, never written through it. Not
    // synced to disk: the files are written again on every start, so a crash
    // loses nothing, and a first start stays fast.
    RETURN_IF_ERROR(base::fs::WriteFileAtomic(dest, data, {.mode = kFileMode, .sync = false}),
                    fmt::format("skills: write {}", rel));
  }
  Clean(target, target, embedded);
  return Ok();
}

bool IsUnder(const stdfs::path& path, const stdfs::path& folder) {
  if (path.is_absolute() != folder.is_absolute()) return false;
  // Compared as cleaned text, like the paths discovery hands out.
  stdfs::path rel = path.lexically_normal().lexically_relative(folder.lexically_normal());
  if (rel.empty()) return false;
  auto first = rel.begin();
  return !(first != rel.end() && *first == "..");
}

}  // namespace desktop::skills
