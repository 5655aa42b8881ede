// Text read back from the transcript file's columns (the kept front rows of a
// compaction, a message's tool calls, a time) in, records out: reading never
// crashes, and what was read is written and read again to the same thing.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/reader.h"
#include "base/json/writer.h"
#include "engine/transcript/prefix_seqs.h"
#include "engine/transcript/time_text.h"
#include "engine/transcript/tool_calls.h"

namespace {

[[noreturn]] void Fault(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

void CheckPrefix(std::string_view text) {
  auto seqs = engine::transcript::DecodePrefixSeqs(text);
  if (!seqs) return;
  auto again = engine::transcript::DecodePrefixSeqs(engine::transcript::EncodePrefixSeqs(*seqs));
  if (!again || *again != *seqs) Fault("prefix rows change when written again", text);
}

// An input that is a JSON array or object comes back as that JSON, written
// compactly; other inputs may take the older Base64 reading on the way back.
void CheckToolCalls(std::string_view text) {
  auto calls = engine::transcript::DecodeToolCalls(text);
  auto encoded = engine::transcript::EncodeToolCalls(calls);
  if (!encoded) return;
  auto again = engine::transcript::DecodeToolCalls(*encoded);
  if (again.size() != calls.size()) Fault("tool calls get lost when written again", text);
  for (size_t i = 0; i < calls.size(); ++i) {
    if (again[i].id != calls[i].id || again[i].name != calls[i].name) {
      Fault("a tool call's id or name changes when written again", text);
    }
    const std::string& input = calls[i].input;
    if (input.empty() || (input.front() != '{' && input.front() != '[')) continue;
    auto parsed = base::json::Parse(input);
    if (!parsed) continue;
    if (again[i].input != base::json::Write(*parsed)) {
      Fault("a tool call's JSON input changes when written again", text);
    }
  }
}

// Times are stored to the second.
void CheckTime(std::string_view text) {
  const engine::types::Time time = engine::transcript::ParseTime(text);
  if (time == engine::types::kZeroTime) return;
  const std::string formatted = engine::transcript::FormatTime(time);
  const engine::types::Time again = engine::transcript::ParseTime(formatted);
  if (again == engine::types::kZeroTime || again - time >= std::chrono::seconds(1) ||
      time - again >= std::chrono::seconds(1)) {
    Fault("a time moves when written again", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckPrefix(text);
  CheckToolCalls(text);
  CheckTime(text);
  return 0;
}
