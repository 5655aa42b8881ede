// Memory-extraction replies in, fact changes and an episode out: decoding
// never crashes, and a failure always says it was the extraction's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "clients/agent/desktop/internal/memory/extraction/extraction_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<desktop::memory::DecodedChange> changes;
  auto extraction = desktop::memory::DecodeExtractionReply(text, &changes);
  if (!extraction && !extraction.error().message().starts_with("parse extraction")) {
    std::fprintf(stderr, "error without its context: %s\n", extraction.error().message().c_str());
    std::abort();
  }
  return 0;
}
