// A note's records and their stored form.
//
// A note is Markdown filed under one chapter of one platform syllabus. On
// disk it is a folder named by its id holding "meta.json" (the Note) and
// "note.md" (the content); service.h keeps them.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_NOTE_NOTE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_NOTE_NOTE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error/error.h"
#include "base/text/rfc3339.h"

namespace desktop::note {

// How the interface opens a note: "note", "slide" or "both".
using Mode = std::string;

inline constexpr char kModeNote[] = "note";
inline constexpr char kModeSlide[] = "slide";
inline constexpr char kModeBoth[] = "both";

// The metadata of one note, in the order of its stored keys.
struct Note {
  std::string id;  // lower-case random UUID, also the folder name
  std::string title;
  uint64_t syllabus_id = 0;
  std::string syllabus_name;
  uint64_t chapter_id = 0;  // the chapter the note is filed under
  std::string chapter_name;
  Mode mode;
  base::text::Time created_at{};  // UTC
  base::text::Time updated_at{};  // UTC, the last write

  bool operator==(const Note&) const = default;
};

// A note with its Markdown text.
struct Body {
  Note note;
  std::string content;

  bool operator==(const Body&) const = default;
};

// Trimmed and lower-cased; empty gives "both". Anything but the three modes
// fails with "mode must be one of note | slide | both, got "TEXT"", quoting
// the text as given.
base::Result<Mode> NormalizeMode(std::string_view mode);

// True for a UUID written in lower case: 8-4-4-4-12 hexadecimal digits. Only
// such an id ever becomes part of a path.
bool IsValidNoteId(std::string_view id);

// "meta.json": two-space indentation, camelCase keys in field order, the ids
// as JSON numbers, the times in RFC 3339 UTC with the fraction's trailing
// zeros removed.
std::string EncodeMeta(const Note& note);
// Reads "meta.json" as a typed decoder would: keys match exactly or without
// regard to ASCII case, null leaves a field empty, unknown keys are ignored,
// and a member of the wrong type (or a time that is no RFC 3339 text) fails.
base::Result<Note> DecodeMeta(std::string_view text);

}  // namespace desktop::note

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_NOTE_NOTE_H_
