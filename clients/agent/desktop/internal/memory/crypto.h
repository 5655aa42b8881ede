// The field cipher of the memory databases: it seals single text values (a
// fact's object, an episode's content and metadata) into a self-describing
// stored form, "enc:" followed by standard Base64 of the 12-byte nonce, the
// ciphertext and the 16-byte tag, and opens them again.
//
// The key is the SHA-256 digest of the memory secret's bytes. A second key,
// HMAC-SHA256 under the secret of a fixed label, keys the word digests that
// stand in the full-text index for the words of sealed values, so the index
// finds equal words without holding them. A Crypto is
// immutable once built and may be shared by several stores and threads; the
// memory engine builds one when it is keyed and hands it to the fact and
// episode stores. Neither the secret nor the key is ever logged.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_CRYPTO_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_CRYPTO_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/crypto/aes_gcm.h"
#include "base/crypto/random.h"
#include "base/error/error.h"

namespace desktop::memory {

inline constexpr std::string_view kEncryptedPrefix = "enc:";

class Crypto {
 public:
  // The stored form of `text`. The empty text and a text that already begins
  // with "enc:" are returned unchanged, so nothing is sealed twice. Every call
  // draws a fresh nonce: equal texts give different stored forms.
  base::Result<std::string> Encrypt(std::string_view text) const;
  // The plain text of a stored form. A text without the "enc:" prefix (a value
  // written before the cipher was set) is returned unchanged. Errors:
  // "decode: ...", "ciphertext too short", "decrypt: ..." (a damaged value or
  // one sealed under another secret).
  base::Result<std::string> Decrypt(std::string_view text) const;

  // The keyed digest of one full-text token: 32 lower-case hex digits of
  // HMAC-SHA256 under the index key. Equal tokens give equal digests.
  std::string IndexDigest(std::string_view token) const;

  // The same operations under the names the fact store uses for its objects.
  base::Result<std::string> EncryptObject(std::string_view text) const { return Encrypt(text); }
  base::Result<std::string> DecryptObject(std::string_view text) const { return Decrypt(text); }

 private:
  friend base::Result<std::shared_ptr<const Crypto>> NewCrypto(std::string_view secret,
                                                               base::crypto::RandomSource random);
  Crypto(base::crypto::Aes256Gcm cipher, std::string index_key, base::crypto::RandomSource random)
      : cipher_(std::move(cipher)), index_key_(std::move(index_key)), random_(std::move(random)) {}

  base::crypto::Aes256Gcm cipher_;
  std::string index_key_;              // keys IndexDigest
  base::crypto::RandomSource random_;  // draws the nonces
};

// Builds the cipher from the memory secret (its UTF-8 bytes, unchanged).
// Errors: "memory crypto secret is empty", "aes: ...", "gcm: ...".
base::Result<std::shared_ptr<const Crypto>> NewCrypto(
    std::string_view secret, base::crypto::RandomSource random = base::crypto::SystemRandom);

// Encrypt and Decrypt of an optional cipher: without one (null) the text is
// returned unchanged.
base::Result<std::string> EncryptWith(const Crypto* crypto, std::string_view text);
base::Result<std::string> DecryptWith(const Crypto* crypto, std::string_view text);
// For readers: the plain text, or the stored text unchanged when it does not
// open (a value sealed under an earlier secret reaches the caller as "enc:"
// text instead of failing the read).
std::string DecryptOrKeep(const Crypto* crypto, std::string_view text);

}  // namespace desktop::memory

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_MEMORY_CRYPTO_H_
