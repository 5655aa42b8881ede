// File operations of the data-folder migration. They never follow symbolic
// links: a link is moved, copied or removed as the link itself.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_FILE_OPS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_FILE_OPS_H_

#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "base/error/error.h"
#include "clients/agent/desktop/internal/paths/warnings.h"

namespace desktop::paths::internal {

// "." and ".." elements resolved textually and no trailing separator (except
// for the root); an empty path becomes ".".
std::filesystem::path Clean(const std::filesystem::path& path);

// True when `path` lies strictly inside `home`, compared as cleaned text (the
// letter case ignored where the file system ignores it: Windows and macOS).
bool IsUnder(const std::filesystem::path& path, const std::filesystem::path& home);

// The errno value of a std::filesystem failure; EIO when it has none.
int ErrnoOf(const std::error_code& code);

// True when something (a link included) is at `path`; any lookup failure
// counts as nothing there.
bool Exists(const std::filesystem::path& path);

// True only when the lookup says nothing is at `path`.
bool NothingAt(const std::filesystem::path& path);

// True when `path` is a folder itself, not a link to one.
bool IsFolder(const std::filesystem::path& path);

// The names in `dir` (as UTF-8), without "." and "..".
base::Result<std::vector<std::string>> ListNames(const std::filesystem::path& dir);

// Removes `dir` when it is an empty folder; anything else stays.
void RemoveIfEmpty(const std::filesystem::path& dir);

// Gives a folder owner-only access where the system has permission bits.
void MakeOwnerOnly(const std::filesystem::path& dir);

// Makes the folder's entries durable (where the system can); best effort.
void SyncFolder(const std::filesystem::path& folder);

// Creates `dir` with mode 0700 (missing parents with 0755); an existing folder
// is given mode 0700 whatever it had. Afterwards `dir` must be a folder or a link to one: a
// dangling link, or anything else at the path, fails naming the path.
base::Status MakeOwnerOnlyDir(const std::filesystem::path& dir);

// Renames without replacing anything already at `to`.
base::Status RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies a file, folder tree or link to `to`, which must not exist. Files and
// folders keep their permission bits; a file is flushed to disk. Sockets,
// pipes and devices cannot be copied and fail the copy. A failure leaves what
// was already copied, so callers copy into a temporary name.
base::Status CopyEntry(const std::filesystem::path& from, const std::filesystem::path& to);

struct Move {
  std::filesystem::path from;
  std::filesystem::path to;
};

// Moves each entry to its destination (none of which may exist), all of them
// or none: a database and its write-ahead log must never be separated. A
// rename is tried first; when it fails (another volume), the entries are
// copied to temporary names beside their destinations and renamed into place
// only when every copy is complete, then the sources are removed (a failed
// removal is a warning; the move still counts as done). On failure the
// sources stay and no partial copy is left.
base::Status MoveTogether(std::span<const Move> moves, Warnings& warnings);

}  // namespace desktop::paths::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_PATHS_FILE_OPS_H_
