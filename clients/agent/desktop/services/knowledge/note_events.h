// The page hears of every note created, changed or deleted by this event,
// with {action, id}.
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_KNOWLEDGE_NOTE_EVENTS_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_KNOWLEDGE_NOTE_EVENTS_H_

namespace desktop::services {

inline constexpr char kNoteChangedEvent[] = "note:changed";

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_KNOWLEDGE_NOTE_EVENTS_H_
