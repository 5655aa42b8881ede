// Release documents: parsing never crashes, and a history that parses turns
// into the page's JSON and, written out, parses back as the same history.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/writer.h"
#include "clients/agent/desktop/internal/releases/releases.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace desktop::releases;
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  auto history = Parse(document);
  if (!history) return 0;
  const std::string written = base::json::Write(ToJson(*history), base::json::kCompact);
  auto again = Parse(written);
  if (!again || !(*again == *history)) {
    std::fprintf(stderr, "did not read back as written: %s\n", written.c_str());
    std::abort();
  }
  return 0;
}
