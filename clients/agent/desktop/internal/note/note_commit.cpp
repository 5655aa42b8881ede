#include "clients/agent/desktop/internal/note/note_commit.h"

#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/fs/directory_entries.h"
#include "base/fs/path_error.h"
#include "base/fs/utf8_path.h"
#include "base/fs/written_file.h"
#include "clients/agent/desktop/internal/note/note.h"
#include "clients/agent/desktop/internal/note/note_files.h"
#include "clients/agent/desktop/internal/note/note_fs.h"
#include "clients/agent/desktop/internal/note/service.h"

namespace desktop::note::internal {
namespace {

namespace stdfs = std::filesystem;

constexpr char kNewPrefix[] = ".new-";    // a new note's staging folder, in the notes folder
constexpr char kNextPrefix[] = ".next-";  // an update's staging folder, in the note's folder
constexpr char kCommitted[] = ".next";    // an update's committed files
constexpr char kGonePrefix[] = ".gone-";  // a deleted note's folder, in the notes folder
// In the notes folder, kUpdatingPrefix + a note's id marks an update in
// flight: made and flushed before the update touches the note's folder,
// removed once the folder is whole again, both under the note's lock.
// kWholeMarkName says the repair found every note folder whole; as every
// update since announces itself that way, a start that finds no update in
// flight need not look into the note folders.

// A new folder (mode 0700) `prefix` + six random characters inside `parent`,
// holding both files, flushed to disk.
base::Result<stdfs::path> Stage(const stdfs::path& parent, std::string_view prefix,
                                const NoteFiles& files) {
  ASSIGN_OR_RETURN(stdfs::path staged, MakeUniqueFolder(parent, prefix));
  base::Status written = WriteFileAtomic(staged / kBodyFileName, files.body);
  if (written) written = WriteFileAtomic(staged / kMetaFileName, files.meta);
  if (!written) {
    (void)RemoveTree(staged);  // the write's error is the one to report
    return base::Fail(std::move(written).error());
  }
  return staged;
}

// Moves what `committed` still holds over the note's files and removes it.
// Runs again safely after a stop at any point.
base::Status FinishUpdate(const stdfs::path& folder) {
  const stdfs::path committed = folder / kCommitted;
  for (const char* name : {kBodyFileName, kMetaFileName}) {
    base::Status renamed =
        Rename(committed / base::fs::PathFromUtf8(name), folder / base::fs::PathFromUtf8(name));
    if (!renamed && !renamed.error().Is(base::ErrorKind::kNotFound)) return renamed;
  }
  RETURN_IF_ERROR(RemoveTree(committed));
  return SyncFolder(folder);
}

bool StartsWith(const std::string& name, std::string_view prefix) {
  return name.compare(0, prefix.size(), prefix) == 0;
}

// What one listing of a note's folder shows. Read through base/fs, whose
// Windows form also lists folders past MAX_PATH.
struct NoteListing {
  bool listed = false;
  bool committed = false;  // an update's committed files wait in kCommitted
  bool meta = false;
  std::vector<std::string> leftovers;  // staging folders and temporaries
};

NoteListing ListNote(const stdfs::path& folder) {
  NoteListing listing;
  listing.listed =
      base::fs::ForEachEntry(folder, [&](const base::fs::DirectoryEntry& entry) {
        const std::string& name = entry.name;
        if (name == kMetaFileName) {
          listing.meta = true;
        } else if (name == kCommitted) {
          listing.committed = entry.type == base::fs::EntryType::kDirectory;
        } else if (StartsWith(name, kNextPrefix) || name.find(".tmp-") != std::string::npos) {
          listing.leftovers.push_back(name);
        }
        return true;
      }).has_value();
  return listing;
}

// Creates the empty file `path` and flushes its folder, so that the file is
// on disk before anything that relies on it.
base::Status WriteMarker(const stdfs::path& path) {
  ASSIGN_OR_RETURN(
      base::fs::ScopedFd file,
      base::fs::OpenForWriting(path, {.how = base::fs::CreateMode::kTruncate, .mode = 0600}));
  RETURN_IF_ERROR(base::fs::CloseWritten(std::move(file), path));
  return SyncFolder(path.parent_path());
}

stdfs::path UpdatingMarker(const stdfs::path& folder) {
  return folder.parent_path() /
         base::fs::PathFromUtf8(kUpdatingPrefix + base::fs::Utf8FromPath(folder.filename()));
}

// Brings the note's folder to a whole state; the caller holds its lock.
base::Status RepairNoteLocked(const stdfs::path& folder) {
  NoteListing listing = ListNote(folder);
  if (listing.committed) {
    RETURN_IF_ERROR(FinishUpdate(folder));
    listing = ListNote(folder);
  }
  // Uncommitted staging folders and the temporaries of cut-short writes.
  for (const std::string& name : listing.leftovers) {
    RETURN_IF_ERROR(RemoveTree(folder / base::fs::PathFromUtf8(name)));
  }
  // A folder without metadata was never a whole note (older versions made
  // the folder before its files).
  if (listing.listed && !listing.meta) return RemoveTree(folder);
  return base::Ok();
}

base::Status RepairNote(const stdfs::path& folder) {
  ASSIGN_OR_RETURN(FolderLock lock, FolderLock::Acquire(folder));
  return RepairNoteLocked(folder);
}

// Repairs the note whose update `marker` announced and removes the marker,
// under the note's lock: an update still running in another process ends
// first, and a later update's marker is never taken for this one.
base::Status RepairAnnounced(const stdfs::path& folder, const stdfs::path& marker) {
  base::Result<FolderLock> lock = FolderLock::Acquire(folder);
  if (!lock) {
    // The note was deleted since: the delete took the lock after the update.
    if (lock.error().Is(base::ErrorKind::kNotFound)) {
      (void)RemoveTree(marker);
      return base::Ok();
    }
    return base::Fail(std::move(lock).error());
  }
  RETURN_IF_ERROR(RepairNoteLocked(folder));
  // A marker that stays costs the next start this note's repair again.
  (void)RemoveTree(marker);
  return base::Ok();
}

// True when the note's folder holds what a cut-short write leaves (an
// update's committed or staged files, a temporary) or lacks its metadata.
// Read without the folder's lock, in one listing: at start-up a year of notes
// is looked over this way, and only a folder that needs it is locked and
// repaired. A folder that cannot be read is repaired, which reports what is
// wrong.
bool NeedsRepair(const stdfs::path& folder) {
  const NoteListing listing = ListNote(folder);
  return !listing.listed || listing.committed || !listing.leftovers.empty() || !listing.meta;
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
  return SyncFolder(folder.parent_path());
}

base::Status CommitUpdate(const stdfs::path& folder, const NoteFiles& files) {
  ASSIGN_OR_RETURN(FolderLock lock, FolderLock::Acquire(folder));
  const stdfs::path marker = UpdatingMarker(folder);
  RETURN_IF_ERROR(WriteMarker(marker), "mark update");
  base::Status updated = [&]() -> base::Status {
    // An earlier update whose files could not all be moved in place (a file
    // another program held open on Windows) is finished first.
    if (ListNote(folder).committed) RETURN_IF_ERROR(FinishUpdate(folder));
    ASSIGN_OR_RETURN(stdfs::path staged, Stage(folder, kNextPrefix, files));
    if (base::Status renamed = Rename(staged, folder / kCommitted); !renamed) {
      (void)RemoveTree(staged);  // the rename's error is the one to report
      return renamed;
    }
    return FinishUpdate(folder);
  }();
  // A failure that left files behind keeps the marker, so that the next
  // start finishes or clears them; a marker that stays otherwise costs the
  // next start one note's repair.
  if (updated || !NeedsRepair(folder)) (void)RemoveTree(marker);
  return updated;
}

base::Status CommitDelete(const stdfs::path& folder) {
  stdfs::path gone;
  {
    // An update of the note in progress ends first.
    ASSIGN_OR_RETURN(FolderLock lock, FolderLock::Acquire(folder));
    ASSIGN_OR_RETURN(gone, MoveAside(folder, kGonePrefix));
    RETURN_IF_ERROR(SyncFolder(folder.parent_path()));
  }
  return RemoveTree(gone);
}

base::Status RepairNotes(const stdfs::path& dir) {
  std::vector<std::string> leftovers;  // set aside or never committed
  std::vector<std::string> notes;
  std::vector<std::string> updating;  // notes whose update announced itself
  bool whole = false;
  RETURN_IF_ERROR(base::fs::ForEachEntry(dir, [&](const base::fs::DirectoryEntry& entry) {
    if (entry.type == base::fs::EntryType::kFile) {
      if (entry.name == kWholeMarkName) {
        whole = true;
      } else if (StartsWith(entry.name, kUpdatingPrefix) &&
                 IsValidNoteId(std::string_view(entry.name).substr(sizeof kUpdatingPrefix - 1))) {
        updating.push_back(entry.name.substr(sizeof kUpdatingPrefix - 1));
      }
      return true;
    }
    if (entry.type != base::fs::EntryType::kDirectory) return true;
    if (StartsWith(entry.name, kNewPrefix) || StartsWith(entry.name, kGonePrefix)) {
      leftovers.push_back(entry.name);
    } else if (IsValidNoteId(entry.name)) {
      notes.push_back(entry.name);
    }
    return true;
  }));
  for (const std::string& name : leftovers)
    RETURN_IF_ERROR(RemoveTree(dir / base::fs::PathFromUtf8(name)));
  for (const std::string& id : updating) {
    RETURN_IF_ERROR(RepairAnnounced(dir / base::fs::PathFromUtf8(id),
                                    UpdatingMarker(dir / base::fs::PathFromUtf8(id))));
  }
  // Creating and deleting leave their traces in the notes folder itself; an
  // update announces itself; so a marked folder has nothing more to repair.
  if (whole) return base::Ok();
  // A folder that an earlier version wrote without announcing its updates.
  for (const std::string& name : notes) {
    if (NeedsRepair(dir / base::fs::PathFromUtf8(name)))
      RETURN_IF_ERROR(RepairNote(dir / base::fs::PathFromUtf8(name)));
  }
  // Without the mark the next start only looks over every folder again.
  (void)WriteMarker(dir / kWholeMarkName);
  return base::Ok();
}

}  // namespace desktop::note::internal
