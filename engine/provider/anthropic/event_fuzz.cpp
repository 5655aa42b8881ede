// One stream event's data in arbitrary bytes: whatever the direct reader
// reads, the document reader reads as the same event.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/provider/anthropic/stream_event_reader.h"

namespace {

// Aborting is what makes the fuzzer report the input as a failure. The text has no terminating
// zero, so its length is passed as the precision; printing stops early at an embedded zero byte.
void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// Compares member by member, so a member added to Delta must be added here too, or a difference in
// it goes unnoticed.
bool SameDelta(const engine::provider::anthropic::StreamEvent::Delta& a,
               const engine::provider::anthropic::StreamEvent::Delta& b) {
  return a.type == b.type && a.text == b.text && a.thinking == b.thinking &&
         a.signature == b.signature && a.partial_json == b.partial_json &&
         a.stop_reason == b.stop_reason;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::provider::anthropic;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto direct = ReadStreamEventDirect(text);
  // The check runs one way: input the direct reader declines, such as an event with a "usage"
  // object, is not a failure.
  if (!direct) return 0;
  const auto document = DecodeStreamEventDocument(text);
  // Has to come first, since the checks below dereference `document`.
  Check(document.has_value(), "read directly, refused as a document", text);
  Check(direct->type == document->type && direct->index == document->index,
        "read directly with another type or index", text);
  // Presence is compared first, so both deltas exist whenever SameDelta dereferences them; two
  // absent deltas count as equal.
  Check(direct->delta.has_value() == document->delta.has_value() &&
            (!direct->delta || SameDelta(*direct->delta, *document->delta)),
        "read directly with another delta", text);
  Check(
      !document->message_usage && !document->content_block && !document->usage && !document->error,
      "read directly though the document has more", text);
  return 0;
}
