// The provider settings files as a user or an older version left them: the
// first byte picks "settings.json", "auth.json" or "models.json". Reading
// never crashes, and what reads also writes, and reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/config/files.h"

namespace {

template <typename T, typename Decode, typename Encode>
void RoundTrip(std::string_view text, Decode decode, Encode encode) {
  base::Result<T> first = decode(text);
  if (!first) return;
  const std::string written = encode(*first);
  base::Result<T> again = decode(written);
  if (!again || !(*again == *first) || encode(*again) != written) {
    std::fprintf(stderr, "did not read back as written:\n%s\n", written.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::config;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      RoundTrip<Settings>(text, DecodeSettings, EncodeSettings);
      break;
    case 1:
      RoundTrip<Auth>(text, DecodeAuth, EncodeAuth);
      break;
    default:
      RoundTrip<CustomProviders>(text, DecodeModels, EncodeModels);
      break;
  }
  return 0;
}
