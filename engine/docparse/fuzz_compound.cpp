// Fuzzes the compound-file path: the container itself, the legacy Word piece
// table and the PowerPoint record walk and scrape.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/docparse/budget.h"
#include "engine/docparse/fuzz_lsan_suppressions.h"
#include "engine/docparse/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::docparse;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Limits limits;
  limits.max_member_bytes = 4 << 20;
  limits.max_document_bytes = 8 << 20;
  internal::Budget word(limits);
  (void)internal::ExtractWordDoc(bytes, word);
  internal::Budget ppt(limits);
  (void)internal::ParseLegacyOffice("deck.ppt", bytes, ppt);
  return 0;
}
