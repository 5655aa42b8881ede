// A messages-protocol reply body in arbitrary bytes, fed to the decoder whole
// and cut into pieces of sizes drawn from the input's first byte: the chunks,
// the outcome and the error are the same either way, and every finished tool
// call carries one valid JSON value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/provider/anthropic/stream_decoder.h"
#include "engine/provider/anthropic/test_events.h"
#include "engine/provider/toolargs/toolargs.h"

namespace {

void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

std::vector<std::string> Read(std::string_view body, uint32_t seed) {
  using engine::provider::anthropic::StreamDecoder;
  std::vector<std::string> chunks;
  StreamDecoder::Limits limits;
  limits.max_line_bytes = 1 << 16;
  limits.max_event_bytes = 1 << 17;
  StreamDecoder decoder(
      [&](engine::provider::StreamChunk c) {
        if (c.tool_call && !c.is_partial) {
          Check(engine::provider::toolargs::IsValidJSON(c.tool_call->input),
                "finished call without JSON input", c.tool_call->input);
        }
        chunks.push_back(engine::provider::anthropic::testing::ChunkText(c));
        return true;
      },
      limits);
  auto record = [&](const base::Result<StreamDecoder::Outcome>& outcome) {
    if (!outcome) {
      chunks.push_back("failed:" + outcome.error().message());
      return true;
    }
    if (*outcome != StreamDecoder::Outcome::kContinue) {
      chunks.push_back("outcome:" + std::to_string(static_cast<int>(*outcome)));
      return true;
    }
    return false;
  };
  while (!body.empty()) {
    size_t n = body.size();
    if (seed != 0) {
      seed = seed * 1103515245 + 12345;
      n = std::min<size_t>(n, 1 + (seed >> 16) % 48);
    }
    if (record(decoder.Feed(body.substr(0, n)))) return chunks;
    body.remove_prefix(n);
  }
  if (!record(decoder.Finish())) chunks.push_back("cut off");
  return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> whole = Read(body, 0);
  const std::vector<std::string> cut = Read(body, data[0] | 0x100u);
  Check(whole == cut, "cutting the body changed the chunks", body);
  return 0;
}
