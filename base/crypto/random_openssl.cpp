/*
 * Fills a buffer from OpenSSL's RAND_bytes piece by piece, stopping with a kIo error at the first
 * piece that fails.
 */
#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>
#include <string>

#include "base/crypto/random.h"

namespace base::crypto {

Status SystemRandom(std::span<uint8_t> out) {
  while (!out.empty()) {
    // RAND_bytes takes an int length, so longer buffers need several calls.
    size_t n = std::min<size_t>(out.size(), INT_MAX);
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) {
      unsigned long code = ERR_get_error();
      char text[256] = "random source failed";
      if (code != 0) ERR_error_string_n(code, text, sizeof(text));
      return Fail(std::string(text), ErrorKind::kIo);
    }
    out = out.subspan(n);
  }
  return Ok();
}

}  // namespace base::crypto
