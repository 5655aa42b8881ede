#include "clients/agent/desktop/internal/paths/migrate.h"

#include <fmt/core.h>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs/utf8_path.h"
#include "clients/agent/desktop/internal/paths/file_ops.h"

namespace desktop::paths::internal {
namespace {

namespace stdfs = std::filesystem;

// SQLite keeps committed data of a database in these files beside it until a
// checkpoint; a database moved without them loses data, and one of them left
// next to another database of the same name corrupts that database.
constexpr std::array<std::string_view, 3> kSideSuffixes = {"-wal", "-shm", "-journal"};

// The database name a side file belongs to, or empty.
std::string_view SideFileStem(std::string_view name) {
  for (std::string_view suffix : kSideSuffixes) {
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      return name.substr(0, name.size() - suffix.size());
    }
  }
  return {};
}

// `dir` / `name`, the name being UTF-8 text.
stdfs::path Child(const stdfs::path& dir, std::string_view name) {
  return dir / base::fs::PathFromUtf8(name);
}

// The first name of the entry and its possible side files that the data
// folder already has, or empty.
std::string Conflict(std::string_view name, const stdfs::path& data) {
  if (Exists(Child(data, name))) return std::string(name);
  for (std::string_view suffix : kSideSuffixes) {
    std::string side = std::string(name) + std::string(suffix);
    if (Exists(Child(data, side))) return side;
  }
  return {};
}

// Moves the named entries of `from` into `data` together, creating the data
// folder owner-only first when it is missing.
void MoveGroup(const stdfs::path& from, const stdfs::path& data,
               const std::vector<std::string>& names, Warnings& warnings) {
  std::vector<Move> moves;
  for (const std::string& name : names) moves.push_back({Child(from, name), Child(data, name)});
  base::Status moved = MakeOwnerOnlyDir(data);
  if (moved) moved = MoveTogether(moves, warnings);
  if (!moved) {
    warnings.Print(fmt::format("migration: move {}: {}\n",
                               base::fs::Utf8FromPath(moves.front().from),
                               moved.error().message()));
  }
}

void WarnConflict(const stdfs::path& source, std::string_view name, const stdfs::path& data,
                  Warnings& warnings) {
  warnings.Once("migrate-conflict:" + base::fs::Utf8FromPath(source),
                fmt::format("migration: {} already exists in {}, leaving {} in place\n", name,
                            base::fs::Utf8FromPath(data), base::fs::Utf8FromPath(source)));
}

}  // namespace

void MigrateTree(const stdfs::path& previous, const stdfs::path& data,
                 const std::optional<stdfs::path>& home, Warnings& warnings) {
  if (previous.empty() || previous == data) return;
  if (!IsFolder(previous)) return;  // missing, a file, or a link (never followed)
  if (home && !IsUnder(previous, *home)) {
    warnings.Once("migrate-outside-home:" + base::fs::Utf8FromPath(previous),
                  fmt::format("migration: {} is outside the home directory, leaving it in place "
                              "(copy manually if wanted)\n",
                              base::fs::Utf8FromPath(previous)));
    return;
  }
  if (NothingAt(data) && RenameNoReplace(previous, data)) {
    // The data folder holds the memory secret: it is owner-only however it came to be.
    MakeOwnerOnly(data);
    return;
  }

  base::Result<std::vector<std::string>> names = ListNames(previous);
  if (!names) {
    warnings.Print(fmt::format("cannot read previous data dir {}: {}\n",
                               base::fs::Utf8FromPath(previous), names.error().message()));
    return;
  }
  std::set<std::string, std::less<>> present(names->begin(), names->end());
  for (const std::string& name : *names) {
    std::string_view stem = SideFileStem(name);
    if (!stem.empty()) {
      if (present.contains(stem)) continue;  // moves with its database
      warnings.Once("migrate-orphan:" + base::fs::Utf8FromPath(Child(previous, name)),
                    fmt::format("migration: {} has no database beside it, leaving it in place\n",
                                base::fs::Utf8FromPath(Child(previous, name))));
      continue;
    }
    std::string conflict = Conflict(name, data);
    if (!conflict.empty()) {
      WarnConflict(Child(previous, name), conflict, data, warnings);
      continue;
    }
    std::vector<std::string> group = {name};
    for (std::string_view suffix : kSideSuffixes) {
      std::string side = name + std::string(suffix);
      if (present.contains(side)) group.push_back(side);
    }
    MoveGroup(previous, data, group, warnings);
  }
  RemoveIfEmpty(previous);  // only when nothing was left behind
}

void MigrateOldestData(const stdfs::path& oldest, const stdfs::path& data, Warnings& warnings) {
  if (oldest.empty() || oldest == data) return;
  if (Exists(data / "config.json") || !Exists(oldest)) return;

  if (Exists(oldest / "config.json")) MoveGroup(oldest, data, {"config.json"}, warnings);

  if (Exists(oldest / "history.db") && !Exists(data / "history.db")) {
    std::string conflict = Conflict("history.db", data);
    if (!conflict.empty()) {
      WarnConflict(oldest / "history.db", conflict, data, warnings);
      return;
    }
    std::vector<std::string> group = {"history.db"};
    if (Exists(oldest / "history.db-wal")) group.push_back("history.db-wal");
    MoveGroup(oldest, data, group, warnings);
  }
}

}  // namespace desktop::paths::internal
