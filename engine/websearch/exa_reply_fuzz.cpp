// Exa reply bodies in, results out: parsing never crashes, every result
// carries an address, and an error always names the provider.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/websearch/exa_provider.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto text = engine::websearch::ExaText(body);
  if (!text.has_value()) {
    Check(text.error().message().starts_with("exa: "), "error without the provider's name");
    return 0;
  }
  for (const auto& r : engine::websearch::ParseExaResults(*text)) {
    Check(!r.url.empty(), "result without an address");
    Check(!r.title.empty(), "result without a title");
  }
  // The tool text itself may be either form.
  for (const auto& r : engine::websearch::ParseExaResults(body)) {
    Check(!r.url.empty(), "result without an address");
  }
  return 0;
}
