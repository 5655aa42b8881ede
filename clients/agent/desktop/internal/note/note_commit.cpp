#include "clients/agent/desktop/internal/note/note_commit.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/fs/path_error.h"
#include "clients/agent/desktop/internal/note/note.h"
#include "clients/agent/desktop/internal/note/note_files.h"
#include "clients/agent/desktop/internal/note/service.h"

namespace desktop::note::internal {
namespace {

namespace stdfs = std::filesystem;

constexpr char kNewPrefix[] = ".new-";    // a new note's staging folder, in the notes folder
constexpr char kNextPrefix[] = ".next-";  // an update's staging folder, in the note's folder
constexpr char kCommitted[] = ".next";    // an update's committed files
constexpr char kGonePrefix[] = ".gone-";  // a deleted note's folder, in the notes folder

// An exclusive hold on a note's folder, shared by every process (flock on
// the folder itself, so no lock file sits among the note's files): updates of
// one note, and the repair at open, take turns.
class FolderLock {
 public:
  static base::Result<FolderLock> Acquire(const stdfs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return base::Fail(base::fs::PathError("open", folder, errno));
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return base::Fail(base::fs::PathError("lock", folder, err));
    }
    return FolderLock(fd);
  }
  FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderLock& operator=(FolderLock&&) = delete;
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

base::Status SyncDir(const stdfs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::fs::PathError("open", dir, errno));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return base::Fail(base::fs::PathError("sync", dir, err));
  return base::Ok();
}

// A new folder (mode 0700) `prefix` + six random characters inside `parent`,
// holding both files, flushed to disk.
base::Result<stdfs::path> Stage(const stdfs::path& parent, std::string_view prefix,
                                const NoteFiles& files) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return base::Fail(base::fs::PathError("mkdir", parent, errno));
  }
  stdfs::path staged(pattern);
  base::Status written = WriteFileAtomic(staged / kBodyFileName, files.body);
  if (written) written = WriteFileAtomic(staged / kMetaFileName, files.meta);
  if (!written) {
    (void)RemoveTree(staged);  // the write's error is the one to report
    return base::Fail(std::move(written).error());
  }
  return staged;
}

base::Status Rename(const stdfs::path& from, const stdfs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    return base::Fail(base::fs::PathError("rename", to, errno));
  }
  return base::Ok();
}

// Moves what `committed` still holds over the note's files and removes it.
// Runs again safely after a stop at any point.
base::Status FinishUpdate(const stdfs::path& folder) {
  const stdfs::path committed = folder / kCommitted;
  for (const char* name : {kBodyFileName, kMetaFileName}) {
    if (std::rename((committed / name).c_str(), (folder / name).c_str()) != 0 && errno != ENOENT) {
      return base::Fail(base::fs::PathError("rename", folder / name, errno));
    }
  }
  RETURN_IF_ERROR(RemoveTree(committed));
  return SyncDir(folder);
}

bool StartsWith(const std::string& name, std::string_view prefix) {
  return name.compare(0, prefix.size(), prefix) == 0;
}

base::Status RepairNote(const stdfs::path& folder) {
  ASSIGN_OR_RETURN(FolderLock lock, FolderLock::Acquire(folder));
  std::error_code ec;
  if (stdfs::is_directory(folder / kCommitted, ec)) RETURN_IF_ERROR(FinishUpdate(folder));
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Uncommitted staging folders and the temporaries of cut-short writes.
    if (StartsWith(name, kNextPrefix) || name.find(".tmp-") != std::string::npos) {
      RETURN_IF_ERROR(RemoveTree(it->path()));
    }
  }
  // A folder without metadata was never a whole note (older versions made
  // the folder before its files).
  if (!stdfs::exists(folder / kMetaFileName, ec)) return RemoveTree(folder);
  return base::Ok();
}

// True when the note's folder holds what a cut-short write leaves (an
// update's committed or staged files, a temporary) or lacks its metadata.
// Read without the folder's lock, in one listing: at start-up a year of notes
// is looked over this way, and only a folder that needs it is locked and
// repaired.
bool NeedsRepair(const stdfs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return true;  // the repair reports what is wrong
  bool has_meta = false;
  bool leftover = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == kMetaFileName) {
      has_meta = true;
    } else if (name.starts_with(kCommitted) || name.find(".tmp-") != std::string_view::npos) {
      leftover = true;  // kCommitted also begins every staging folder's name
    }
  }
  ::closedir(dir);
  return leftover || !has_meta;
}

}  // namespace

base::Status CommitNewNote(const stdfs::path& folder, const NoteFiles& files) {
  ASSIGN_OR_RETURN(stdfs::path staged, Stage(folder.parent_path(), kNewPrefix, files));
  // rename(2) onto an existing folder succeeds when that folder is empty:
  // a folder already there under a fresh id belongs to someone else.
  std::error_code ec;
  base::Status renamed = stdfs::exists(folder, ec)
                             ? base::Fail(base::fs::PathError("mkdir", folder, EEXIST))
                             : Rename(staged, folder);
  if (!renamed) {
    (void)RemoveTree(staged);  // the rename's error is the one to report
    return renamed;
  }
  return SyncDir(folder.parent_path());
}

base::Status CommitUpdate(const stdfs::path& folder, const NoteFiles& files) {
  ASSIGN_OR_RETURN(FolderLock lock, FolderLock::Acquire(folder));
  ASSIGN_OR_RETURN(stdfs::path staged, Stage(folder, kNextPrefix, files));
  if (base::Status renamed = Rename(staged, folder / kCommitted); !renamed) {
    (void)RemoveTree(staged);  // the rename's error is the one to report
    return renamed;
  }
  return FinishUpdate(folder);
}

base::Status CommitDelete(const stdfs::path& folder) {
  stdfs::path gone;
  {
    // An update of the note in progress ends first.
    ASSIGN_OR_RETURN(FolderLock lock, FolderLock::Acquire(folder));
    std::string pattern = (folder.parent_path() / (std::string(kGonePrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return base::Fail(base::fs::PathError("mkdir", folder.parent_path(), errno));
    }
    gone = pattern;
    // rename(2) replaces the empty folder just made: the name is ours alone.
    if (base::Status renamed = Rename(folder, gone); !renamed) {
      std::error_code ignored;
      stdfs::remove(gone, ignored);
      return renamed;
    }
    RETURN_IF_ERROR(SyncDir(folder.parent_path()));
  }
  return RemoveTree(gone);
}

base::Status RepairNotes(const stdfs::path& dir) {
  std::error_code ec;
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    if (StartsWith(name, kNewPrefix) || StartsWith(name, kGonePrefix)) {
      RETURN_IF_ERROR(RemoveTree(it->path()));
    } else if (IsValidNoteId(name) && NeedsRepair(it->path())) {
      RETURN_IF_ERROR(RepairNote(it->path()));
    }
  }
  if (ec) return base::Fail("read " + dir.string() + ": " + ec.message(), base::ErrorKind::kIo);
  return base::Ok();
}

}  // namespace desktop::note::internal
