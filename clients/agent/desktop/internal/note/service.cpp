#include "clients/agent/desktop/internal/note/service.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>

#include "base/fs/directories.h"
#include "base/fs/directory_entries.h"
#include "base/fs/utf8_path.h"
#include "base/text/quote.h"
#include "base/text/trim.h"
#include "base/uuid/uuid.h"
#include "clients/agent/desktop/internal/note/note_commit.h"
#include "clients/agent/desktop/internal/note/note_files.h"

namespace desktop::note {
namespace {

namespace stdfs = std::filesystem;

constexpr char kActionCreate[] = "create";
constexpr char kActionUpdate[] = "update";
constexpr char kActionDelete[] = "delete";

std::string Trimmed(std::string_view text) { return std::string(base::text::TrimSpace(text)); }

}  // namespace

Service::Service(stdfs::path dir, ServiceOptions options)
    : dir_(std::move(dir)), options_(std::move(options)) {}

void Service::SetOnChange(ChangeHook hook) {
  std::lock_guard lock(hook_mu_);
  on_change_ = std::move(hook);
}

void Service::Notify(std::string_view action, std::string_view id) const {
  ChangeHook hook;
  {
    std::lock_guard lock(hook_mu_);
    hook = on_change_;
  }
  if (hook) hook(action, id);
}

base::text::Time Service::Now() const {
  if (options_.now) return options_.now();
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

internal::NoteFiles Service::Files(const Body& body, const std::string& meta) {
  return internal::NoteFiles{.body = body.content, .meta = meta};
}

base::Result<Body> Service::Create(Body body) {
  Note& note = body.note;
  note.title = Trimmed(note.title);
  if (note.title.empty()) return base::Fail("title is required", base::ErrorKind::kInvalidArgument);
  if (note.syllabus_id == 0 || note.chapter_id == 0) {
    return base::Fail("syllabus_id and chapter_id are required: a note is filed under a chapter",
                      base::ErrorKind::kInvalidArgument);
  }
  ASSIGN_OR_RETURN(note.mode, NormalizeMode(note.mode));
  note.created_at = note.updated_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(Now());
  ASSIGN_OR_RETURN(note.id, options_.new_id ? options_.new_id() : base::uuid::NewV4());
  note.syllabus_name = Trimmed(note.syllabus_name);
  note.chapter_name = Trimmed(note.chapter_name);
  body.content = Trimmed(body.content);

  if (!IsValidNoteId(note.id)) {
    return base::Fail(fmt::format("invalid note id {}", base::text::Quote(note.id)),
                      base::ErrorKind::kInvalidArgument);
  }
  {
    std::lock_guard lock(write_mu_);
    RETURN_IF_ERROR(internal::CommitNewNote(dir_ / base::fs::PathFromUtf8(note.id),
                                            Files(body, EncodeMeta(note))));
  }
  Notify(kActionCreate, note.id);
  return body;
}

base::Result<Body> Service::Update(std::string_view id, std::string_view title,
                                   std::string_view content) {
  Body body;
  {
    std::lock_guard lock(write_mu_);
    ASSIGN_OR_RETURN(body, Get(id));
    if (std::string new_title = Trimmed(title); !new_title.empty()) {
      body.note.title = std::move(new_title);
    }
    body.content = Trimmed(content);
    body.note.updated_at = Now();
    // The folder written is the one asked for (its name passed the id check);
    // the id inside the file is only reported.
    stdfs::path folder = dir_ / base::fs::PathFromUtf8(id);
    RETURN_IF_ERROR(internal::CommitUpdate(folder, Files(body, EncodeMeta(body.note))));
  }
  Notify(kActionUpdate, body.note.id);
  return body;
}

base::Result<Note> Service::Delete(std::string_view id) {
  Note note;
  {
    std::lock_guard lock(write_mu_);
    ASSIGN_OR_RETURN(note, GetMeta(id));
    RETURN_IF_ERROR(internal::CommitDelete(dir_ / base::fs::PathFromUtf8(id)), "delete note");
  }
  Notify(kActionDelete, note.id);
  return note;
}

base::Result<Note> Service::GetMeta(std::string_view id) const {
  if (!IsValidNoteId(id)) {
    return base::Fail(fmt::format("invalid note id {}", base::text::Quote(id)),
                      base::ErrorKind::kInvalidArgument);
  }
  base::Result<std::string> text =
      internal::ReadFile(dir_ / base::fs::PathFromUtf8(id) / kMetaFileName);
  if (!text) {
    if (text.error().Is(base::ErrorKind::kNotFound)) {
      return base::Fail(fmt::format("note {} not found", id), base::ErrorKind::kNotFound);
    }
    return base::Fail(base::Error::Wrap("read note meta", std::move(text).error()));
  }
  ASSIGN_OR_RETURN(Note note, DecodeMeta(*text), "parse note meta");
  return note;
}

base::Result<Body> Service::Get(std::string_view id) const {
  Body body;
  ASSIGN_OR_RETURN(body.note, GetMeta(id));
  base::Result<std::string> content =
      internal::ReadFile(dir_ / base::fs::PathFromUtf8(id) / kBodyFileName);
  if (content) {
    body.content = std::move(*content);
  } else if (!content.error().Is(base::ErrorKind::kNotFound)) {
    return base::Fail(base::Error::Wrap("read note body", std::move(content).error()));
  }
  return body;
}

base::Result<std::vector<Note>> Service::List() const {
  std::vector<Note> notes;
  RETURN_IF_ERROR(base::fs::ForEachEntry(dir_,
                                         [&](const base::fs::DirectoryEntry& entry) {
                                           if (entry.type != base::fs::EntryType::kDirectory) {
                                             return true;
                                           }
                                           base::Result<Note> note = GetMeta(entry.name);
                                           if (note) notes.push_back(std::move(*note));
                                           return true;
                                         }),
                  "read notes dir");
  std::stable_sort(notes.begin(), notes.end(),
                   [](const Note& a, const Note& b) { return a.updated_at > b.updated_at; });
  return notes;
}

base::Result<std::shared_ptr<Service>> NewServiceAt(const stdfs::path& dir,
                                                    ServiceOptions options) {
  RETURN_IF_ERROR(base::fs::CreateDirectories(dir), "mkdir notes");
  RETURN_IF_ERROR(internal::RepairNotes(dir), "repair notes");
  return std::make_shared<Service>(dir, std::move(options));
}

base::Result<std::shared_ptr<Service>> NewService(paths::Folders& folders, ServiceOptions options) {
  ASSIGN_OR_RETURN(stdfs::path data, folders.DataDir(), "data dir");
  return NewServiceAt(data / kNotesFolderName, std::move(options));
}

}  // namespace desktop::note
