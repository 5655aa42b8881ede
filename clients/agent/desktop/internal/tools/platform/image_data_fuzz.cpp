// Data addresses the model hands to the upload tools: decoding never
// crashes; without a comma it always fails; a payload that is not Base64
// comes back as it stands; the image kind of any bytes is one of the five
// extensions or empty.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "clients/agent/desktop/internal/tools/platform/image_data.h"

namespace {
void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace desktop::tools;
  const std::string_view uri(reinterpret_cast<const char*>(data), size);
  auto bytes = DecodeDataURI(uri);
  const size_t comma = uri.find(',');
  if (comma == std::string_view::npos) Check(!bytes.has_value(), "decoded without a comma", uri);
  if (bytes && uri.substr(0, comma).find("base64") == std::string_view::npos) {
    Check(*bytes == uri.substr(comma + 1), "a plain payload was changed", uri);
  }
  for (std::string_view sample : {uri, bytes ? std::string_view(*bytes) : uri}) {
    const std::string ext = SniffImageExt(sample);
    Check(ext.empty() || ext == ".png" || ext == ".jpg" || ext == ".gif" || ext == ".webp" ||
              ext == ".bmp",
          "unknown image kind", sample);
  }
  return 0;
}
