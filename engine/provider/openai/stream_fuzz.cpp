// A chat-completions reply body in arbitrary bytes, read as the client reads
// it (line by line, then event by event): whole and cut into pieces of sizes
// drawn from the input's first byte, with the same chunks either way, and
// every finished tool call carrying one valid JSON value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/sse/line_splitter.h"
#include "engine/provider/openai/stream_parser.h"
#include "engine/provider/testing/stream_cuts.h"

namespace {

using engine::provider::testing::NextCut;
using engine::provider::testing::RecordChunk;

std::vector<std::string> Read(std::string_view body, uint32_t seed) {
  using engine::provider::openai::StreamParser;
  std::vector<std::string> chunks;
  StreamParser parser([&](engine::provider::StreamChunk c) {
    RecordChunk(chunks, c);
    return true;
  });
  base::sse::LineSplitter lines(base::sse::LineEnding::kLf, 1 << 16);
  bool ended = false;
  while (!body.empty() && !ended) {
    const size_t n = NextCut(seed, body.size());
    base::Status fed = lines.Feed(body.substr(0, n), [&](std::string_view line) {
      ended = parser.OnLine(line) != StreamParser::Outcome::kContinue;
      return !ended;
    });
    if (!fed) {
      chunks.push_back("too long");
      break;
    }
    body.remove_prefix(n);
  }
  if (!ended && !lines.pending().empty()) {
    (void)parser.OnLine(lines.pending());
  }
  chunks.push_back("finish:" + parser.finish_reason());
  return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return engine::provider::testing::CheckCutsChangeNothing(data, size, Read);
}
