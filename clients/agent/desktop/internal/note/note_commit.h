// Putting a note's two files in place together. Each write fills a staging
// folder of its own with both files and then commits by one rename of that
// folder: a new note's staging folder becomes the note's folder; an update's
// becomes ".next" inside the note's folder, whose files are then moved over
// the old ones. Opening the store (RepairNotes) finishes a committed update
// that a stop cut short and removes uncommitted staging folders, stray
// temporaries and folders without metadata, so after any stop a note is all
// old or all new. A delete sets the note's folder aside under a ".gone"
// name in one rename before removing it, so a stop part-way never leaves a
// note with one of its files; opening removes what was set aside.
//
// What creating and deleting leave lies in the notes folder itself; an
// update leaves a marker file there, named after its note, for as long as
// it works in the note's folder. Once a repair has gone over every note
// folder it marks the notes folder (".whole"); later openings repair only
// the notes with a marker, so a start with a year of notes lists one folder.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_NOTE_NOTE_COMMIT_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_NOTE_NOTE_COMMIT_H_

#include <filesystem>
#include <string_view>

#include "base/error/error.h"

namespace desktop::note::internal {

struct NoteFiles {
  std::string_view body;
  std::string_view meta;
};

// Creates the note folder `folder` holding both files; fails when it exists.
base::Status CommitNewNote(const std::filesystem::path& folder, const NoteFiles& files);
// Replaces both files of the existing note folder `folder`.
base::Status CommitUpdate(const std::filesystem::path& folder, const NoteFiles& files);
// Removes the note folder `folder`: gone at once, then emptied.
base::Status CommitDelete(const std::filesystem::path& folder);
// Brings every note folder under `dir` to a whole state (see above): the
// notes with an update marker, and every note while the folder is unmarked.
base::Status RepairNotes(const std::filesystem::path& dir);

}  // namespace desktop::note::internal

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_NOTE_NOTE_COMMIT_H_
