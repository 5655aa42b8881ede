// The cryptographic random source, as an injectable function so that code
// drawing nonces or ids can be tested with fixed bytes or a failing source.
#ifndef BASE_CRYPTO_RANDOM_H_
#define BASE_CRYPTO_RANDOM_H_

#include <cstdint>
#include <functional>
#include <span>

#include "base/error/error.h"

namespace base::crypto {

// Fills the whole buffer, or fails.
using RandomSource = std::function<Status(std::span<uint8_t>)>;

// The system's cryptographic random source (OpenSSL's RAND_bytes on Linux,
// BCryptGenRandom on Windows); the error carries the source's reason.
Status SystemRandom(std::span<uint8_t> out);

}  // namespace base::crypto

#endif  // BASE_CRYPTO_RANDOM_H_
