// "Retry-After" header values in, a delay out: never negative and never
// more than the five minutes a provider may ask for.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/provider/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view header(reinterpret_cast<const char*>(data), size);
  const std::chrono::seconds delay = engine::provider::ParseRetryAfter(header);
  if (delay < std::chrono::seconds(0) || delay > std::chrono::seconds(300)) {
    std::fprintf(stderr, "delay of %lld s\n", static_cast<long long>(delay.count()));
    std::abort();
  }
  return 0;
}
