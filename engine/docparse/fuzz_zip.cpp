// Fuzzes the ZIP and XML path: the container routing with every reader it
// leads to, and the workbook reader over the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/docparse/budget.h"
#include "engine/docparse/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::docparse;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Limits limits;
  limits.max_member_bytes = 4 << 20;
  limits.max_document_bytes = 8 << 20;
  internal::Budget route(limits);
  (void)internal::ParseZipContainer("fuzz.zip", bytes, route, internal::WorkbookSource::kData);
  internal::Budget workbook(limits);
  (void)internal::ParseXLSXBytes(bytes, workbook);
  internal::Budget slides(limits);
  (void)internal::ParsePPTX(bytes, slides);
  return 0;
}
