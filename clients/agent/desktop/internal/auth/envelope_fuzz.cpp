// Reply bodies of the platform's account service: the envelope, then its data
// read as a sign-in result and as a profile. Nothing crashes, and a body that
// is not a JSON object is refused.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/json/reader.h"
#include "clients/agent/desktop/internal/auth/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace desktop::auth::internal;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto envelope = DecodeEnvelope(body);
  if (!envelope) return 0;
  auto value = base::json::Parse(body);
  if (!value || !value->is_object()) {
    std::fprintf(stderr, "an envelope from a body that is not one object: %.*s\n",
                 static_cast<int>(body.size()), body.data());
    std::abort();
  }
  (void)DecodeLoginResult(envelope->data);
  (void)DecodeProfile(envelope->data);
  return 0;
}
