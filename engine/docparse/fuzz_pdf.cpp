// PDF bytes through the PDF reader from memory: never crashes, and an error
// that is not a budget overrun names what went wrong.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/docparse/budget.h"
#include "engine/docparse/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::docparse;
  Limits limits;
  limits.max_document_bytes = 8 << 20;
  internal::Budget budget(limits);
  auto text = internal::ParsePDFBytes(std::string_view(reinterpret_cast<const char*>(data), size),
                                      "fuzz.pdf", budget);
  if (!text && text.error().message().empty()) {
    std::fprintf(stderr, "an error without a message\n");
    std::abort();
  }
  return 0;
}
