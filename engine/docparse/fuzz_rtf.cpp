// Fuzzes the RTF stripper: groups, control words, code pages and \uN.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/docparse/budget.h"
#include "engine/docparse/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::docparse;
  Limits limits;
  limits.max_document_bytes = 8 << 20;
  internal::Budget budget(limits);
  (void)internal::ParseRTF(std::string_view(reinterpret_cast<const char*>(data), size), budget);
  return 0;
}
