// SHA-256 digests (OpenSSL on Linux, Windows' CNG on Windows).
#ifndef BASE_CRYPTO_SHA256_H_
#define BASE_CRYPTO_SHA256_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error/error.h"

namespace base::crypto {

using Sha256Digest = std::array<uint8_t, 32>;

// Incremental hashing of data that arrives in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void Update(std::string_view data);
  // The digest of everything given so far; the hasher starts over afterwards.
  Sha256Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest Sha256Of(std::string_view data);
// Lower-case hexadecimal, 64 characters.
std::string Sha256Hex(std::string_view data);
std::string ToHex(const Sha256Digest& digest);
// The digest of a file's contents, read in pieces.
Result<Sha256Digest> Sha256OfFile(const std::string& path);

// Compares a digest with hexadecimal text in either letter case, in time that
// does not depend on where they differ.
bool DigestMatchesHex(const Sha256Digest& digest, std::string_view hex);

}  // namespace base::crypto

#endif  // BASE_CRYPTO_SHA256_H_
