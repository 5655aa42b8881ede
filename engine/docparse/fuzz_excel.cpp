// Fuzzes the legacy Excel path: BIFF records, shared strings across CONTINUE
// records, cell records and number formats.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/docparse/budget.h"
#include "engine/docparse/fuzz_lsan_suppressions.h"
#include "engine/docparse/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::docparse;
  Limits limits;
  limits.max_member_bytes = 4 << 20;
  limits.max_document_bytes = 8 << 20;
  internal::Budget budget(limits);
  (void)internal::ExtractXLS(std::string_view(reinterpret_cast<const char*>(data), size), budget);
  return 0;
}
