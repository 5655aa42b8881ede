// AES-256 in GCM mode with the standard 12-byte nonce and 16-byte tag and no
// additional authenticated data (OpenSSL on Linux, Windows' CNG on Windows).
//
// An Aes256Gcm holds only its key; each call makes its own cipher context, so
// one instance may be used from several threads at once. The key is wiped
// when the instance is destroyed.
#ifndef BASE_CRYPTO_AES_GCM_H_
#define BASE_CRYPTO_AES_GCM_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error/error.h"

namespace base::crypto {

class Aes256Gcm {
 public:
  static constexpr size_t kKeySize = 32;
  static constexpr size_t kNonceSize = 12;
  static constexpr size_t kTagSize = 16;

  // Fails with kind kInvalidArgument ("invalid key size N") when the key is
  // not 32 bytes, and with another kind when the cipher cannot be set up.
  static Result<Aes256Gcm> New(std::span<const uint8_t> key);

  Aes256Gcm(const Aes256Gcm& other) = default;
  Aes256Gcm& operator=(const Aes256Gcm& other) = default;
  ~Aes256Gcm();

  // The ciphertext (as long as the plain text) followed by the tag.
  Result<std::string> Seal(std::span<const uint8_t, kNonceSize> nonce,
                           std::string_view plain) const;
  // Checks the tag at the end of `sealed` and returns the plain text; a
  // damaged text, a wrong key or nonce, or fewer than 16 bytes fail with
  // "message authentication failed".
  Result<std::string> Open(std::span<const uint8_t, kNonceSize> nonce,
                           std::string_view sealed) const;

 private:
  Aes256Gcm() = default;
  // Whether the platform's cipher can be set up with this key.
  bool Usable() const;
  std::array<uint8_t, kKeySize> key_{};
};

}  // namespace base::crypto

#endif  // BASE_CRYPTO_AES_GCM_H_
