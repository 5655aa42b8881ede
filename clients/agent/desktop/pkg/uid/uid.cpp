#include "clients/agent/desktop/pkg/uid/uid.h"

#include <fmt/core.h>

#include <array>
#include <random>

#include "base/crypto/random.h"

namespace desktop::uid {
namespace {

bool SystemRandom(std::span<uint8_t> out) { return base::crypto::SystemRandom(out).has_value(); }

}  // namespace

Generator::Generator() : Generator(std::chrono::system_clock::now, SystemRandom) {}

Generator::Generator(Clock clock, RandomSource random)
    : clock_(std::move(clock)), random_(std::move(random)) {}

std::string Generator::New(std::string_view prefix) const {
  int64_t nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock_().time_since_epoch()).count();
  std::array<uint8_t, 4> random{};
  if (!random_(random)) {
    // The time already makes the id all but unique; any source will do for
    // the rest rather than failing the caller.
    std::random_device device;
    for (uint8_t& b : random) b = static_cast<uint8_t>(device());
  }
  return fmt::format("{}{}-{:02x}{:02x}{:02x}{:02x}", prefix, nanos, random[0], random[1],
                     random[2], random[3]);
}

std::string New(std::string_view prefix) {
  static const Generator generator;
  return generator.New(prefix);
}

}  // namespace desktop::uid
