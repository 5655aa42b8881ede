// Values read back from the retrieval store's columns (a time's text, a
// vector's blob) in: reading never crashes, and what was read is written and
// read again to the same value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/storage/embedding_blob.h"
#include "retrieval/storage/time_text.h"

namespace {

[[noreturn]] void Fault(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

void CheckTime(std::string_view text) {
  auto time = retrieval::storage::ParseStoreTime(text);
  if (!time) return;
  const std::string written = retrieval::storage::FormatStoreTime(*time);
  auto again = retrieval::storage::ParseStoreTime(written);
  if (!again || *again != *time) Fault("a time changes when written again", text);
}

// Blobs compare as bytes: a NaN's pattern must come back too.
void CheckBlob(std::string_view bytes) {
  const std::vector<float> vector = retrieval::storage::BytesToFloat32s(bytes);
  if (vector.empty()) {
    if (!bytes.empty() && bytes.size() % 4 == 0) Fault("a whole blob read as no vector", bytes);
    return;
  }
  if (retrieval::storage::Float32sToBytes(vector) != bytes) {
    Fault("a vector's blob changes when written again", bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckTime(text);
  CheckBlob(text);
  return 0;
}
