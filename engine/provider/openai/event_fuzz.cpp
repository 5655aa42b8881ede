// One stream event in arbitrary bytes: whatever the direct reader reads, the
// document reader reads as the same event.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/provider/openai/stream_event_reader.h"

namespace {

// Ends the process on a broken expectation, which is how the fuzzing engine learns of a failing
// input. The text is printed with an explicit length because the payload has no terminating null.
void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

bool Same(const engine::provider::openai::StreamEvent& a,
          const engine::provider::openai::StreamEvent& b) {
  // The call counts are compared here, before the loop, so that indexing b by a's size stays in
  // range.
  if (a.has_choice != b.has_choice || a.content != b.content ||
      a.reasoning_content != b.reasoning_content || a.finish_reason != b.finish_reason ||
      !(a.usage == b.usage) || a.tool_calls.size() != b.tool_calls.size()) {
    return false;
  }
  for (size_t i = 0; i < a.tool_calls.size(); ++i) {
    const auto& x = a.tool_calls[i];
    const auto& y = b.tool_calls[i];
    if (x.index != y.index || x.id != y.id || x.name != y.name || x.arguments != y.arguments) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::provider::openai;
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  StreamEvent direct;
  // The check runs one way only: input the direct reader refuses is no failure, even if the
  // document reader would accept it.
  if (!ReadStreamEventDirect(payload, &direct)) return 0;
  StreamEvent document;
  Check(DecodeStreamEventDocument(payload, &document), "read directly, refused as a document",
        payload);
  // Runs only once the document reader has accepted the payload, as Check does not return on
  // failure.
  Check(Same(direct, document), "read directly as another event", payload);
  return 0;
}
