/*
 * Draws 16 bytes from OpenSSL and formats them as UUID text.
 */
#include "retrieval/storage/random_id.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>

namespace retrieval::storage {

std::string UuidFromBytes(std::span<const uint8_t, 16> bytes) {
  std::array<uint8_t, 16> b;
  std::copy(bytes.begin(), bytes.end(), b.begin());
  // Only the high half is replaced: 0xff becomes 0x4f.
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  // The low six bits stay, so 0xff becomes 0xbf and this group starts with 8, 9, a or b.
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0f]);
  }
  return out;
}

base::Result<std::string> NewRandomUuid() {
  std::array<uint8_t, 16> bytes;
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return base::Fail("random source failed");
  }
  return UuidFromBytes(bytes);
}

}  // namespace retrieval::storage
