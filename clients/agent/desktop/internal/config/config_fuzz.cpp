// "config.json" as a user, an older version or a damaged disk left it, read by
// the settings codec, the secret look-up and the legacy model settings (the
// migration's input). Nothing crashes; a file that reads writes back as a
// file that reads as the same record and writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "clients/agent/desktop/internal/config/codec.h"
#include "clients/agent/desktop/internal/config/config.h"
#include "clients/agent/desktop/internal/config/legacy_settings.h"

namespace {
void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "%s:\n%.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace desktop::config;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)internal::DecodeLegacySettings(text);
  const std::string secret = internal::StoredSecret(text);
  base::Result<Config> config = internal::Decode(text);
  if (!config) return 0;
  Check(secret.empty() || secret == config->secret_key, "stored secret differs from the record",
        text);
  const std::string written = internal::Encode(*config);
  base::Result<Config> again = internal::Decode(written);
  Check(again.has_value(), "written file does not read", written);
  Check(*again == *config, "written file reads as another record", written);
  Check(internal::Encode(*again) == written, "writing is not stable", written);
  return 0;
}
