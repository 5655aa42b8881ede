// The hub's side of the user's notes: the page's note calls, the note open in
// the app, and the note context every chat session agent's prompt shows (the
// open note, then the newest notes).
//
// The notes store is opened by the model bootstrap; before it ListNotes and
// GetNote fail with "notes not initialized", NotesDir is "" and the context
// is empty. Opening another note rebuilds every agent's prompt; an agent in
// the middle of a turn shows the new note after its next rebuild.
//
// Threads: any call from any thread. The open-note id has its own
// reader/writer lock, never held together with the hub's agent-table lock;
// the store is reached concurrently by these calls and by the note tools.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_KNOWLEDGE_NOTES_CALLS_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_KNOWLEDGE_NOTES_CALLS_H_

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/error/error.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/agent/prompts/prompts.h"
#include "clients/agent/desktop/internal/note/service.h"
#include "clients/agent/desktop/services/knowledge/note_events.h"

namespace desktop::services {

class AgentService;
class Dispatcher;

// The context lists at most this many notes.
inline constexpr size_t kNotesContextLimit = 60;

// The metadata's keys (as in "meta.json"); a body adds "content".
base::json::Value ToJson(const note::Note& note);
base::json::Value ToJson(const note::Body& body);

// A notes store's change hook: emits "note:changed" with {action, id} through
// `hub` (nothing while the hub has no emitter).
note::ChangeHook NoteChangedHook(AgentService& hub);

class NotesCalls {
 public:
  // `notes` returns the notes store, null before the model bootstrap.
  NotesCalls(AgentService& hub, std::function<std::shared_ptr<note::Service>()> notes);

  // Records the note open in the app ("" for none); a different id than the
  // recorded one rebuilds every session agent's prompt.
  void SetCurrentNote(const std::string& id);
  std::string GetCurrentNoteID() const;
  // Newest first.
  base::Result<std::vector<note::Note>> ListNotes() const;
  // The store's errors unchanged.
  base::Result<note::Body> GetNote(const std::string& id) const;
  // The store's folder; "" without a store.
  std::string NotesDir() const;

  // The open note (left empty when it cannot be read) and the first 60 notes
  // of the list; empty without a store. Give it to every chat session agent
  // (AgentService::SetNotesContext).
  prompts::NotesContext NotesContext() const;

  // The store's change hook: emits "note:changed" with {action, id} through
  // the hub (nothing while the hub has no emitter). Install it on every
  // store the bootstrap opens (note::Service::SetOnChange).
  note::ChangeHook NoteChangedHook();

 private:
  base::Result<std::shared_ptr<note::Service>> Store() const;

  AgentService& hub_;
  const std::function<std::shared_ptr<note::Service>()> notes_;

  mutable std::shared_mutex note_mu_;  // guards current_note_id_
  std::string current_note_id_;
};

// SetCurrentNote, GetCurrentNoteID, ListNotes, GetNote and NotesDir under
// "AgentService".
void RegisterNotesCalls(Dispatcher& dispatcher, NotesCalls& notes);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_KNOWLEDGE_NOTES_CALLS_H_
