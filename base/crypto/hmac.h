// HMAC-SHA-256 (RFC 2104) over this package's SHA-256, so every build has it
// without a crypto library of its own.
#ifndef BASE_CRYPTO_HMAC_H_
#define BASE_CRYPTO_HMAC_H_

#include <string_view>

#include "base/crypto/sha256.h"

namespace base::crypto {

Sha256Digest HmacSha256(std::string_view key, std::string_view data);

}  // namespace base::crypto

#endif  // BASE_CRYPTO_HMAC_H_
