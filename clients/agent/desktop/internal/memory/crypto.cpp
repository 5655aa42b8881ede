/*
 * Seals single text values with AES-256-GCM and derives keyed digests of index tokens, both from
 * one secret. NewCrypto derives the two keys and builds the object; Encrypt and Decrypt then use
 * the cipher, and IndexDigest uses the index key. The "enc:" prefix alone decides which path a
 * value takes, so sealed and plain values can stand side by side. The free functions at the end
 * add the case of having no cipher.
 */
#include "clients/agent/desktop/internal/memory/crypto.h"

#include <array>
#include <span>

#include "base/crypto/hmac.h"
#include "base/crypto/sha256.h"
#include "base/text/base64.h"

namespace desktop::memory {

using base::Error;
using base::Fail;
using base::Result;
using base::crypto::Aes256Gcm;

namespace {

// Labels the index key, so that it never equals the cipher key.
constexpr std::string_view kIndexKeyLabel = "memory full-text index key v1";
// Two digits a byte, so the digest keeps the first 16 of the MAC's 32 bytes. Stored digests match
// only while this length and the label above stay the same.
constexpr size_t kIndexDigestHexDigits = 32;

std::string HmacSha256(std::string_view key, std::string_view data) {
  const base::crypto::Sha256Digest mac = base::crypto::HmacSha256(key, data);
  return std::string(reinterpret_cast<const char*>(mac.data()), mac.size());
}

}  // namespace

// The secret may have any length but zero: hashing it always yields the 32 bytes that AES-256
// needs.
Result<std::shared_ptr<const Crypto>> NewCrypto(std::string_view secret,
                                                base::crypto::RandomSource random) {
  if (secret.empty())
    return Fail("memory crypto secret is empty", base::ErrorKind::kInvalidArgument);
  base::crypto::Sha256Digest key = base::crypto::Sha256Of(secret);
  Result<Aes256Gcm> cipher = Aes256Gcm::New(key);
  std::fill(key.begin(), key.end(), 0);
  if (!cipher) {
    // A wrong key size is the block cipher's refusal; anything else comes
    // from setting up the mode.
    bool key_refused = cipher.error().kind() == base::ErrorKind::kInvalidArgument;
    return Fail(Error::Wrap(key_refused ? "aes" : "gcm", cipher.error()));
  }
  // An explicitly passed empty source also means the system's; calling an empty one in Encrypt
  // would fail.
  if (!random) random = base::crypto::SystemRandom;
  // The constructor is private and open to this friend only, so std::make_shared could not call
  // it.
  return std::shared_ptr<const Crypto>(
      new Crypto(std::move(*cipher), HmacSha256(secret, kIndexKeyLabel), std::move(random)));
}

Result<std::string> Crypto::Encrypt(std::string_view text) const {
  if (text.empty() || text.starts_with(kEncryptedPrefix)) return std::string(text);
  std::array<uint8_t, Aes256Gcm::kNonceSize> nonce{};
  RETURN_IF_ERROR(random_(nonce), "nonce");
  ASSIGN_OR_RETURN(std::string sealed, cipher_.Seal(nonce, text));
  // The nonce goes in front in the clear, because Decrypt must read it before it can open the
  // rest.
  std::string raw(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  raw += sealed;
  return std::string(kEncryptedPrefix) + base::text::EncodeBase64(raw);
}

// Takes no nonce, unlike Encrypt: a query's token must give the same digest as the stored one to
// be found.
std::string Crypto::IndexDigest(std::string_view token) const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string mac = HmacSha256(index_key_, token);
  std::string hex;
  hex.reserve(kIndexDigestHexDigits);
  for (size_t i = 0; i < kIndexDigestHexDigits / 2; ++i) {
    auto b = static_cast<unsigned char>(mac[i]);
    // High half first: the byte 0xA7 becomes "a7".
    hex += kHex[b >> 4];
    hex += kHex[b & 0xF];
  }
  return hex;
}

Result<std::string> Crypto::Decrypt(std::string_view text) const {
  if (text.empty() || !text.starts_with(kEncryptedPrefix)) return std::string(text);
  ASSIGN_OR_RETURN(std::string raw, base::text::DecodeBase64(text.substr(kEncryptedPrefix.size())),
                   "decode");
  // Guards the fixed-size nonce view below, which would otherwise reach past the decoded bytes.
  // From 12 bytes on, a missing or cut tag is left for Open to refuse.
  if (raw.size() < Aes256Gcm::kNonceSize) return Fail("ciphertext too short");
  std::span<const uint8_t, Aes256Gcm::kNonceSize> nonce(
      reinterpret_cast<const uint8_t*>(raw.data()), Aes256Gcm::kNonceSize);
  ASSIGN_OR_RETURN(std::string plain,
                   cipher_.Open(nonce, std::string_view(raw).substr(Aes256Gcm::kNonceSize)),
                   "decrypt");
  return plain;
}

Result<std::string> EncryptWith(const Crypto* crypto, std::string_view text) {
  if (crypto == nullptr) return std::string(text);
  return crypto->Encrypt(text);
}

Result<std::string> DecryptWith(const Crypto* crypto, std::string_view text) {
  if (crypto == nullptr) return std::string(text);
  return crypto->Decrypt(text);
}

// The failure itself is dropped, so a caller that must know whether the value opened needs
// DecryptWith.
std::string DecryptOrKeep(const Crypto* crypto, std::string_view text) {
  Result<std::string> plain = DecryptWith(crypto, text);
  return plain ? std::move(*plain) : std::string(text);
}

}  // namespace desktop::memory
