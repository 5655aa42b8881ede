/*
 * Builds a cipher from a key, checking the length before copying into the fixed array and the
 * platform's set-up before returning it.
 */
#include "base/crypto/aes_gcm.h"

#include <fmt/core.h>

#include <algorithm>

namespace base::crypto {

Result<Aes256Gcm> Aes256Gcm::New(std::span<const uint8_t> key) {
  if (key.size() != kKeySize) {
    return Fail(fmt::format("invalid key size {}", key.size()), ErrorKind::kInvalidArgument);
  }
  Aes256Gcm cipher;
  std::copy(key.begin(), key.end(), cipher.key_.begin());
  if (!cipher.Usable()) return Fail("AES-256-GCM is not available");
  return cipher;
}

}  // namespace base::crypto
