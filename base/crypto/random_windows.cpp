/*
 * Fills a buffer from BCryptGenRandom in pieces of at most 1 GiB, returning a kIo error when one
 * fails.
 */
#include <fmt/core.h>

#include <algorithm>

#include "base/crypto/cng.h"
#include "base/crypto/random.h"

namespace base::crypto {

Status SystemRandom(std::span<uint8_t> out) {
  while (!out.empty()) {
    // The length parameter is a 32-bit ULONG, which a size_t can exceed.
    size_t n = std::min<size_t>(out.size(), 1u << 30);
    NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(n),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      return Fail(
          fmt::format("random source failed (status 0x{:08x})", static_cast<unsigned long>(status)),
          ErrorKind::kIo);
    }
    out = out.subspan(n);
  }
  return Ok();
}

}  // namespace base::crypto
