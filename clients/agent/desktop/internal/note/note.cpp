#include "clients/agent/desktop/internal/note/note.h"

#include <fmt/core.h>

#include "base/json/reader.h"
#include "base/json/typed_read.h"
#include "base/json/writer.h"
#include "base/text/ascii.h"
#include "base/text/quote.h"
#include "base/text/trim.h"

namespace desktop::note {
namespace {

base::Error FieldError(std::string_view key, std::string_view want) {
  return base::Error(fmt::format("cannot read \"{}\": not {}", key, want), base::ErrorKind::kParse);
}

base::Status ReadId(const base::json::Value& object, std::string_view key, uint64_t* out) {
  const base::json::Value* value = base::json::Member(object, key);
  if (value == nullptr || value->is_null()) return base::Ok();
  std::optional<uint64_t> n = value->GetUint64();
  if (!n) return base::Fail(FieldError(key, "an unsigned integer"));
  *out = *n;
  return base::Ok();
}

base::Status ReadText(const base::json::Value& object, std::string_view key, std::string* out) {
  if (!base::json::ReadString(object, key, out)) return base::Fail(FieldError(key, "a string"));
  return base::Ok();
}

base::Status ReadTime(const base::json::Value& object, std::string_view key,
                      base::text::Time* out) {
  const base::json::Value* value = base::json::Member(object, key);
  if (value == nullptr || value->is_null()) return base::Ok();
  if (!value->is_string()) return base::Fail(FieldError(key, "a time text"));
  base::Result<base::text::Time> time = base::text::ParseRfc3339(value->AsString());
  if (!time)
    return base::Fail(
        base::Error::Wrap(fmt::format("cannot read \"{}\"", key), std::move(time).error()));
  *out = *time;
  return base::Ok();
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

base::Result<Mode> NormalizeMode(std::string_view mode) {
  std::string normalized = base::text::ToLowerAscii(base::text::TrimSpace(mode));
  if (normalized.empty()) return Mode(kModeBoth);
  if (normalized == kModeNote || normalized == kModeSlide || normalized == kModeBoth) {
    return normalized;
  }
  return base::Fail(
      fmt::format("mode must be one of note | slide | both, got {}", base::text::Quote(mode)),
      base::ErrorKind::kInvalidArgument);
}

bool IsValidNoteId(std::string_view id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? id[i] != '-' : !IsLowerHex(id[i])) return false;
  }
  return true;
}

std::string EncodeMeta(const Note& note) {
  base::json::Object meta{
      {"id", note.id},
      {"title", note.title},
      {"syllabusId", note.syllabus_id},
      {"syllabusName", note.syllabus_name},
      {"chapterId", note.chapter_id},
      {"chapterName", note.chapter_name},
      {"mode", note.mode},
      {"createdAt", base::text::FormatRfc3339Utc(note.created_at, /*fraction=*/true)},
      {"updatedAt", base::text::FormatRfc3339Utc(note.updated_at, /*fraction=*/true)},
  };
  return base::json::Write(base::json::Value(std::move(meta)), base::json::kIndented);
}

base::Result<Note> DecodeMeta(std::string_view text) {
  ASSIGN_OR_RETURN(base::json::Value value, base::json::Parse(text));
  Note note;
  if (value.is_null()) return note;
  if (!value.is_object()) {
    return base::Fail("cannot read a note from a JSON value that is not an object",
                      base::ErrorKind::kParse);
  }
  RETURN_IF_ERROR(ReadText(value, "id", &note.id));
  RETURN_IF_ERROR(ReadText(value, "title", &note.title));
  RETURN_IF_ERROR(ReadId(value, "syllabusId", &note.syllabus_id));
  RETURN_IF_ERROR(ReadText(value, "syllabusName", &note.syllabus_name));
  RETURN_IF_ERROR(ReadId(value, "chapterId", &note.chapter_id));
  RETURN_IF_ERROR(ReadText(value, "chapterName", &note.chapter_name));
  RETURN_IF_ERROR(ReadText(value, "mode", &note.mode));
  RETURN_IF_ERROR(ReadTime(value, "createdAt", &note.created_at));
  RETURN_IF_ERROR(ReadTime(value, "updatedAt", &note.updated_at));
  return note;
}

}  // namespace desktop::note
