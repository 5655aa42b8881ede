// UUIDs as lower-case text with hyphens (36 characters): random ones
// (version 4) and time-ordered ones (version 7, RFC 9562), drawn from an
// injectable random source.
#ifndef BASE_UUID_UUID_H_
#define BASE_UUID_UUID_H_

#include <chrono>
#include <string>

#include "base/crypto/random.h"
#include "base/error/error.h"

namespace base::uuid {

// 122 random bits. Fails only when the random source does.
Result<std::string> NewV4(const crypto::RandomSource& random = crypto::SystemRandom);

// The Unix time of `now` in milliseconds (48 bits), the next 12 bits of the
// time below a millisecond, then 62 random bits: ids made later sort after
// earlier ones as text, to a fraction of a microsecond.
Result<std::string> NewV7(
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
    const crypto::RandomSource& random = crypto::SystemRandom);

}  // namespace base::uuid

#endif  // BASE_UUID_UUID_H_
