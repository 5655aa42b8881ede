/*
 * Reads a plain event in one pass of a cursor, filling a StreamEvent as members arrive, and gives
 * up with an empty result on anything it does not handle. ReadDelta reads the nested object the
 * same way, and its failure fails the whole event, so no half-read event gets out.
 */
#include "engine/provider/anthropic/stream_event_reader.h"

#include "base/json/cursor.h"

namespace engine::provider::anthropic {
namespace {

using base::json::Cursor;

bool ReadDelta(Cursor& c, StreamEvent::Delta* delta) {
  static constexpr std::string_view kNames[] = {"type",      "text",         "thinking",
                                                "signature", "partial_json", "stop_reason"};
  // Must keep the order of kNames, since the member's position there picks the field.
  std::string* const fields[] = {&delta->type,      &delta->text,         &delta->thinking,
                                 &delta->signature, &delta->partial_json, &delta->stop_reason};
  return c.Peek() == Cursor::Kind::kObject &&
         c.ReadMembers(kNames, [&](size_t i) { return c.ReadString(fields[i]); });
}

}  // namespace

std::optional<StreamEvent> ReadStreamEventDirect(std::string_view data) {
  // The members after "delta" are left to the document reader when present.
  static constexpr std::string_view kNames[] = {"type",          "index", "delta", "message",
                                                "content_block", "usage", "error"};
  Cursor c(data);
  if (c.Peek() != Cursor::Kind::kObject) return std::nullopt;
  StreamEvent event;
  const bool read = c.ReadMembers(kNames, [&](size_t i) {
    // The cases are positions in kNames; reordering the names means renumbering them.
    switch (i) {
      case 0:
        return c.ReadString(&event.type);
      case 1:
        return c.ReadInt64(&event.index);
      case 2:
        return ReadDelta(c, &event.delta.emplace());
      default:
        // The other names are listed so that they are refused here; an unlisted member would be
        // skipped and its content lost.
        return false;
    }
  });
  if (!read || !c.Finish()) return std::nullopt;
  return event;
}

}  // namespace engine::provider::anthropic
