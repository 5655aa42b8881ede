#include "clients/agent/desktop/services/knowledge/notes_calls.h"

#include <mutex>

#include "base/fs/utf8_path.h"
#include "base/log/log.h"
#include "base/text/rfc3339.h"
#include "clients/agent/desktop/services/bridge/bound_args.h"
#include "clients/agent/desktop/services/bridge/dispatcher.h"
#include "clients/agent/desktop/services/chat/agent_service.h"

namespace desktop::services {

using base::json::Array;
using base::json::Value;

base::json::Value ToJson(const note::Note& n) {
  return Value::MakeObject({{"id", n.id},
                            {"title", n.title},
                            {"syllabusId", Value(n.syllabus_id)},
                            {"syllabusName", n.syllabus_name},
                            {"chapterId", Value(n.chapter_id)},
                            {"chapterName", n.chapter_name},
                            {"mode", n.mode},
                            {"createdAt", base::text::FormatRfc3339Utc(n.created_at, true)},
                            {"updatedAt", base::text::FormatRfc3339Utc(n.updated_at, true)}});
}

base::json::Value ToJson(const note::Body& body) {
  Value v = ToJson(body.note);
  v.AsObject().Set("content", body.content);
  return v;
}

NotesCalls::NotesCalls(AgentService& hub, std::function<std::shared_ptr<note::Service>()> notes)
    : hub_(hub), notes_(std::move(notes)) {}

base::Result<std::shared_ptr<note::Service>> NotesCalls::Store() const {
  std::shared_ptr<note::Service> store = notes_ ? notes_() : nullptr;
  if (!store) return base::Fail("notes not initialized");
  return store;
}

void NotesCalls::SetCurrentNote(const std::string& id) {
  bool changed = false;
  {
    std::unique_lock lock(note_mu_);
    changed = id != current_note_id_;
    current_note_id_ = id;
  }
  if (!changed) return;
  // Agents() releases the table lock before any rebuild starts.
  for (const auto& agent : hub_.Agents()) {
    if (auto s = agent->RebuildPrompt(); !s.has_value())
      base::log::Infof("apply open note: {}", s.error().message());
  }
}

std::string NotesCalls::GetCurrentNoteID() const {
  std::shared_lock lock(note_mu_);
  return current_note_id_;
}

base::Result<std::vector<note::Note>> NotesCalls::ListNotes() const {
  ASSIGN_OR_RETURN(auto store, Store());
  return store->List();
}

base::Result<note::Body> NotesCalls::GetNote(const std::string& id) const {
  ASSIGN_OR_RETURN(auto store, Store());
  return store->Get(id);
}

std::string NotesCalls::NotesDir() const {
  std::shared_ptr<note::Service> store = notes_ ? notes_() : nullptr;
  return store ? base::fs::Utf8FromPath(store->Dir()) : std::string();
}

prompts::NotesContext NotesCalls::NotesContext() const {
  prompts::NotesContext out;
  std::shared_ptr<note::Service> store = notes_ ? notes_() : nullptr;
  if (!store) return out;
  std::string open_id = GetCurrentNoteID();
  if (!open_id.empty()) {
    if (auto body = store->Get(open_id); body.has_value()) {
      out.open_id = body->note.id;
      out.open_title = body->note.title;
      out.open_body = body->content;
    }
  }
  if (auto notes = store->List(); notes.has_value()) {
    for (const note::Note& n : *notes) {
      if (out.others.size() == kNotesContextLimit) break;
      out.others.push_back(prompts::NoteRef{.id = n.id,
                                            .title = n.title,
                                            .syllabus = n.syllabus_name,
                                            .chapter = n.chapter_name,
                                            .updated_unix = 0});
    }
  }
  return out;
}

note::ChangeHook NoteChangedHook(AgentService& hub) {
  return [&hub](std::string_view action, std::string_view id) {
    hub.Emit(kNoteChangedEvent, Value::MakeObject({{"action", action}, {"id", id}}));
  };
}

note::ChangeHook NotesCalls::NoteChangedHook() { return services::NoteChangedHook(hub_); }

void RegisterNotesCalls(Dispatcher& d, NotesCalls& s) {
  const std::string n = kAgentServiceName;
  d.Register(n, "SetCurrentNote", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, bound::Text(a, 0));
    s.SetCurrentNote(id);
    return Value(nullptr);
  });
  d.Register(n, "GetCurrentNoteID", 0,
             [&s](const Array&) -> base::Result<Value> { return Value(s.GetCurrentNoteID()); });
  d.Register(n, "ListNotes", 0, [&s](const Array&) -> base::Result<Value> {
    ASSIGN_OR_RETURN(auto notes, s.ListNotes());
    Array out;
    for (const note::Note& note : notes) out.push_back(ToJson(note));
    return Value(std::move(out));
  });
  d.Register(n, "GetNote", 1, [&s](const Array& a) -> base::Result<Value> {
    ASSIGN_OR_RETURN(std::string id, bound::Text(a, 0));
    ASSIGN_OR_RETURN(note::Body body, s.GetNote(id));
    return ToJson(body);
  });
  d.Register(n, "NotesDir", 0,
             [&s](const Array&) -> base::Result<Value> { return Value(s.NotesDir()); });
}

}  // namespace desktop::services
