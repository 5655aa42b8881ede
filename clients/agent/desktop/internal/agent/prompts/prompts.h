// The system prompt of a desktop session agent, as far as it depends on the
// signed-in role, and the sections that show the user's notes.
//
// GetSystemPrompt gives the role's part: the opening with the role's goal,
// the block every role shares, the user's custom rules, the attachment and
// working-folder notes, the course-language rule, the memory bank and the
// role's own blocks. The session agent appends the sections every role
// shares after it (output rules, notation, a follow-up passage, the notes,
// the interface language and how a turn ends); their texts live here too so
// that all prompt prose sits in one place.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_PROMPTS_PROMPTS_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_PROMPTS_PROMPTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clients/agent/desktop/internal/role/role.h"

namespace desktop::prompts {

// The open note's body is cut to this many bytes, the note list to this many lines.
inline constexpr size_t kOpenNoteBodyLimit = 12000;
inline constexpr size_t kNoteListLimit = 40;

// A note other than the open one, as the prompt lists it.
struct NoteRef {
  std::string id;
  std::string title;
  std::string syllabus;      // syllabus name; may be empty
  std::string chapter;       // chapter name; may be empty
  int64_t updated_unix = 0;  // carried only; the prompt does not show it
};

// The note open in the app (all empty when none is open) and the other notes,
// newest first.
struct NotesContext {
  std::string open_id;
  std::string open_title;
  std::string open_body;  // Markdown
  std::vector<NoteRef> others;

  // OpenNoteSection of the four fields.
  std::string Render() const;
};

// The role's part of the prompt. The role text is normalised first: anything
// that is not an administrator or teacher text counts as a student.
std::string GetSystemPrompt(std::string_view role, const std::string& custom_rules);
std::string GetSystemPrompt(const role::Role& role, const std::string& custom_rules);

// The open note (nothing when the trimmed id is blank) followed by the list of
// the other notes. The body is cut at the last character boundary within
// 12000 bytes, so the prompt stays valid UTF-8.
std::string OpenNoteSection(std::string_view open_id, std::string_view open_title,
                            std::string_view open_body, const std::vector<NoteRef>& others);
// Up to 40 notes other than `open_id`, then a line counting the rest.
std::string NoteListSection(const std::vector<NoteRef>& others, std::string_view open_id);
// The English-interface section for a setting that, trimmed and lower-cased,
// has two or more characters and begins with "en"; else nothing.
std::string LanguageSection(std::string_view lang);
// The process's current working folder and how relative paths resolve;
// nothing when the folder cannot be read.
std::string WorkingDirectorySection();

// The sections the session agent adds after the role's part. Each begins with
// two line feeds and its heading.
std::string_view OutputRulesSection();
std::string_view NotationSection();
// Ends with "<passage>" and a line feed: the quote follows it.
std::string_view FollowupPassageSection();
std::string_view TurnTerminationSection();

}  // namespace desktop::prompts

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_PROMPTS_PROMPTS_H_
