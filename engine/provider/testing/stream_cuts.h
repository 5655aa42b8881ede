// Support for the stream fuzzers: a reply body read whole and read again cut
// into pieces of pseudo-random sizes must give the same chunks, since the
// network may split a reply anywhere, and a finished tool call must carry
// JSON input.
#ifndef ENGINE_PROVIDER_TESTING_STREAM_CUTS_H_
#define ENGINE_PROVIDER_TESTING_STREAM_CUTS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/provider/provider.h"
#include "engine/provider/testing/client_test_util.h"
#include "engine/provider/toolargs/toolargs.h"

namespace engine::provider::testing {

// Aborts with `what` and `text` unless `ok`: the fuzzer's way to report.
inline void CheckOrAbort(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// The size of the next piece of a body with `remaining` bytes left: all of
// it for seed 0, otherwise 1 to 48 bytes drawn from `seed`, which advances.
inline size_t NextCut(uint32_t& seed, size_t remaining) {
  if (seed == 0) return remaining;
  seed = seed * 1103515245 + 12345;
  return std::min<size_t>(remaining, 1 + (seed >> 16) % 48);
}

// Appends the chunk's line (ChunkText) to `chunks`; a finished tool call
// whose input is not JSON aborts.
inline void RecordChunk(std::vector<std::string>& chunks, const StreamChunk& c) {
  if (c.tool_call && !c.is_partial) {
    CheckOrAbort(toolargs::IsValidJSON(c.tool_call->input), "finished call without JSON input",
                 c.tool_call->input);
  }
  chunks.push_back(ChunkText(c));
}

// The fuzzer's input is a cut seed (its first byte) and a body (the rest):
// `read(body, seed)` must give the same chunks with seed 0 (whole) and with
// the drawn seed (cut).
template <typename ReadFunc>
int CheckCutsChangeNothing(const uint8_t* data, size_t size, ReadFunc read) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> whole = read(body, 0u);
  const std::vector<std::string> cut = read(body, data[0] | 0x100u);
  CheckOrAbort(whole == cut, "cutting the body changed the chunks", body);
  return 0;
}

}  // namespace engine::provider::testing

#endif  // ENGINE_PROVIDER_TESTING_STREAM_CUTS_H_
