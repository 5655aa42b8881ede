// The notes store: one folder per note inside the notes folder ("notes" in
// the data folder), holding "meta.json" and "note.md". There is no database
// and no index; List reads every folder.
//
// A note's two files are written together (note_commit.h): after any stop a
// note is all old or all new, and opening the store clears what a cut-short
// write left. The writes of one Service are serialised.
//
// The change hook is called with "create", "update" or "delete" and the note
// id after a write fully succeeded, on the writer's thread, outside any lock.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_NOTE_SERVICE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_NOTE_SERVICE_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/error.h"
#include "base/text/rfc3339.h"
#include "clients/agent/desktop/internal/note/note.h"
#include "clients/agent/desktop/internal/note/note_commit.h"
#include "clients/agent/desktop/internal/paths/paths.h"

namespace desktop::note {

inline constexpr char kNotesFolderName[] = "notes";
inline constexpr char kMetaFileName[] = "meta.json";
inline constexpr char kBodyFileName[] = "note.md";
// Empty files in the notes folder (note_commit.h): the mark of a repair that
// found every note whole, and the marker of an update in flight, followed by
// its note's id.
inline constexpr char kWholeMarkName[] = ".whole";
inline constexpr char kUpdatingPrefix[] = ".updating-";

using ChangeHook = std::function<void(std::string_view action, std::string_view id)>;

struct ServiceOptions {
  // The current time; the system clock when empty.
  std::function<base::text::Time()> now;
  // A new note id (a lower-case UUID); a random one when empty.
  std::function<base::Result<std::string>()> new_id;
};

class Service {
 public:
  Service(std::filesystem::path dir, ServiceOptions options);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }
  // Installs the change hook; an empty one removes it.
  void SetOnChange(ChangeHook hook);

  // Files a new note. Checks, in order: a title ("title is required"), both
  // ids ("syllabus_id and chapter_id are required: a note is filed under a
  // chapter"), the mode (NormalizeMode). Trims the title, names and content.
  // A failed write leaves no folder behind.
  base::Result<Body> Create(Body body);
  // Replaces the content (also with nothing) and, when `title` is not blank,
  // the title; stamps the update time.
  base::Result<Body> Update(std::string_view id, std::string_view title, std::string_view content);
  // Removes the note's folder (never following a link out of it) and returns
  // the metadata it had.
  base::Result<Note> Delete(std::string_view id);
  // Fails with "invalid note id "ID"", "note ID not found", "read note meta:
  // ...", "parse note meta: ..." or "read note body: ..."; a missing
  // "note.md" is empty content.
  base::Result<Body> Get(std::string_view id) const;
  // Every readable note, latest write first. Entries that are no folder, or
  // whose name is no note id, or whose metadata is missing or unreadable, are
  // left out. Fails only with "read notes dir: ...".
  base::Result<std::vector<Note>> List() const;

 private:
  base::Result<Note> GetMeta(std::string_view id) const;
  static internal::NoteFiles Files(const Body& body, const std::string& meta);
  void Notify(std::string_view action, std::string_view id) const;
  base::text::Time Now() const;

  const std::filesystem::path dir_;
  const ServiceOptions options_;
  std::mutex write_mu_;         // serialises Create, Update and Delete of this Service
  mutable std::mutex hook_mu_;  // guards on_change_
  ChangeHook on_change_;
};

// The store over "notes" in the data folder of `folders`; "data dir: ..." when
// the data folder cannot be had.
base::Result<std::shared_ptr<Service>> NewService(paths::Folders& folders = paths::Default(),
                                                  ServiceOptions options = {});
// The store over `dir`, created with its parents and repaired; "mkdir notes:
// ...", "repair notes: ...".
base::Result<std::shared_ptr<Service>> NewServiceAt(const std::filesystem::path& dir,
                                                    ServiceOptions options = {});

}  // namespace desktop::note

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_NOTE_SERVICE_H_
