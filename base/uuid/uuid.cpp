#include "base/uuid/uuid.h"

#include <array>
#include <cstdint>

namespace base::uuid {
namespace {

std::string Format(const std::array<uint8_t, 16>& b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

void SetVersionAndVariant(std::array<uint8_t, 16>& b, uint8_t version) {
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | (version << 4));
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
}

}  // namespace

Result<std::string> NewV4(const crypto::RandomSource& random) {
  std::array<uint8_t, 16> b{};
  RETURN_IF_ERROR(random(b));
  SetVersionAndVariant(b, 4);
  return Format(b);
}

Result<std::string> NewV7(std::chrono::system_clock::time_point now,
                          const crypto::RandomSource& random) {
  std::array<uint8_t, 16> b{};
  RETURN_IF_ERROR(random(std::span<uint8_t>(b).subspan(8)));
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const uint64_t ms = static_cast<uint64_t>(nanos / 1'000'000);
  // The sub-millisecond part scaled to 12 bits.
  const uint64_t sub = static_cast<uint64_t>(nanos % 1'000'000) * 4096 / 1'000'000;
  for (int i = 0; i < 6; ++i) b[i] = static_cast<uint8_t>(ms >> (8 * (5 - i)));
  b[6] = static_cast<uint8_t>(sub >> 8);
  b[7] = static_cast<uint8_t>(sub);
  SetVersionAndVariant(b, 7);
  return Format(b);
}

}  // namespace base::uuid
