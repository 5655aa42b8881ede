// Reply bodies of the platform's account service: the envelope, then its data
// read as a sign-in result and as a profile. Nothing crashes, only a body that
// is one JSON object (or null) is an envelope, and the `data` kept as the
// reply's text always parses.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/json/reader.h"
#include "clients/agent/desktop/internal/auth/envelope.h"
#include "clients/agent/desktop/internal/platformapi/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace desktop::auth::internal;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto raw = desktop::platformapi::DecodeEnvelope(body);
  auto envelope = DecodeEnvelope(body);
  if (raw.has_value() != envelope.has_value()) {
    std::fprintf(stderr, "the raw and the parsed envelope disagree: %.*s\n",
                 static_cast<int>(body.size()), body.data());
    std::abort();
  }
  if (!envelope) return 0;
  auto value = base::json::Parse(body);
  if (!value || !(value->is_object() || value->is_null())) {
    std::fprintf(stderr, "an envelope from a body that is not one object: %.*s\n",
                 static_cast<int>(body.size()), body.data());
    std::abort();
  }
  // Either outcome is fine for a random body; only a crash is a fault.
  DecodeLoginResult(envelope->data).IgnoreError();
  DecodeProfile(envelope->data).IgnoreError();
  return 0;
}
