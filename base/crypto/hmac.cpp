/*
 * Computes the code as two nested hashes: the inner one over a padded key and the data, the outer
 * one over a second pad and the inner digest.
 */
#include "base/crypto/hmac.h"

#include <algorithm>
#include <array>

namespace base::crypto {

Sha256Digest HmacSha256(std::string_view key, std::string_view data) {
  constexpr size_t kBlockSize = 64;
  // A key longer than a block is hashed first; a shorter one is padded with
  // zeros to the block.
  std::array<char, kBlockSize> block{};
  // Exactly 64 bytes are copied unhashed; 65 become a 32-byte digest followed by 32 zeros.
  if (key.size() > kBlockSize) {
    const Sha256Digest hashed = Sha256Of(key);
    std::copy(hashed.begin(), hashed.end(), block.begin());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }
  std::array<char, kBlockSize> inner_pad{};
  std::array<char, kBlockSize> outer_pad{};
  for (size_t i = 0; i < kBlockSize; ++i) {
    // A key byte 0x4a becomes 0x7c here and 0x16 in the outer pad.
    inner_pad[i] = static_cast<char>(block[i] ^ 0x36);
    outer_pad[i] = static_cast<char>(block[i] ^ 0x5c);
  }
  Sha256 inner;
  inner.Update(std::string_view(inner_pad.data(), inner_pad.size()));
  inner.Update(data);
  const Sha256Digest inner_digest = inner.Finish();
  Sha256 outer;
  outer.Update(std::string_view(outer_pad.data(), outer_pad.size()));
  outer.Update(
      std::string_view(reinterpret_cast<const char*>(inner_digest.data()), inner_digest.size()));
  return outer.Finish();
}

}  // namespace base::crypto
