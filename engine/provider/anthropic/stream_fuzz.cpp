// A messages-protocol reply body in arbitrary bytes, fed to the decoder whole
// and cut into pieces of sizes drawn from the input's first byte: the chunks,
// the outcome and the error are the same either way, and every finished tool
// call carries one valid JSON value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/provider/anthropic/stream_decoder.h"
#include "engine/provider/testing/stream_cuts.h"

namespace {

using engine::provider::testing::NextCut;
using engine::provider::testing::RecordChunk;

std::vector<std::string> Read(std::string_view body, uint32_t seed) {
  using engine::provider::anthropic::StreamDecoder;
  std::vector<std::string> chunks;
  StreamDecoder::Limits limits;
  limits.max_line_bytes = 1 << 16;
  limits.max_event_bytes = 1 << 17;
  StreamDecoder decoder(
      [&](engine::provider::StreamChunk c) {
        RecordChunk(chunks, c);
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
    const size_t n = NextCut(seed, body.size());
    if (record(decoder.Feed(body.substr(0, n)))) return chunks;
    body.remove_prefix(n);
  }
  if (!record(decoder.Finish())) chunks.push_back("cut off");
  return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return engine::provider::testing::CheckCutsChangeNothing(data, size, Read);
}
