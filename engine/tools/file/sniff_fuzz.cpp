// File bytes in, a content type out: never empty, and the same whatever
// follows the sniffed length.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/tools/file/content_sniff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::tools;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string type = SniffContentType(bytes);
  bool ok = !type.empty();
  if (bytes.size() > kSniffLength) {
    ok = ok && SniffContentType(bytes.substr(0, kSniffLength)) == type;
  }
  if (!ok) {
    std::fprintf(stderr, "bad content type [%s]\n", type.c_str());
    std::abort();
  }
  return 0;
}
