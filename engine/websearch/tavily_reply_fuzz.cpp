// Tavily reply bodies in, results out: decoding never crashes and every
// result it keeps has an address and a title.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/websearch/tavily_provider.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto results = engine::websearch::DecodeTavilyReply(body);
  if (!results.has_value()) return 0;
  for (const auto& r : *results) {
    if (r.url.empty() || r.title.empty()) {
      std::fprintf(stderr, "result without an address or a title\n");
      std::abort();
    }
  }
  return 0;
}
