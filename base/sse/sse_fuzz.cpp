// Feeds arbitrary bytes to the event-stream parser and the line splitter,
// once whole and once cut at boundaries taken from the input, and checks that
// the cut makes no difference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/sse/event_parser.h"
#include "base/sse/line_splitter.h"

namespace {

struct Outcome {
  std::vector<std::string> items;
  bool failed = false;
  bool operator==(const Outcome&) const = default;
};

Outcome Events(const std::vector<std::string_view>& chunks) {
  base::sse::EventParser parser(256, 1024);
  Outcome out;
  auto collect = [&](const base::sse::Event& e) {
    out.items.push_back(e.type + '\x01' + e.data + '\x01' + e.id);
    return true;
  };
  for (std::string_view chunk : chunks) {
    if (!parser.Feed(chunk, collect)) {
      out.failed = true;
      return out;
    }
  }
  if (!parser.Finish(true, collect)) out.failed = true;
  return out;
}

Outcome Lines(base::sse::LineEnding ending, const std::vector<std::string_view>& chunks) {
  base::sse::LineSplitter splitter(ending, 256);
  Outcome out;
  for (std::string_view chunk : chunks) {
    if (!splitter.Feed(chunk, [&](std::string_view line) {
          out.items.emplace_back(line);
          return true;
        })) {
      out.failed = true;
      return out;
    }
  }
  out.items.emplace_back(splitter.pending());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the cut stride.
  size_t stride = data[0] % 7 + 1;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string_view> whole{text};
  std::vector<std::string_view> cut;
  for (size_t i = 0; i < text.size(); i += stride) cut.push_back(text.substr(i, stride));

  if (Events(whole) != Events(cut)) abort();
  for (auto ending : {base::sse::LineEnding::kAny, base::sse::LineEnding::kLf}) {
    if (Lines(ending, whole) != Lines(ending, cut)) abort();
  }
  return 0;
}
