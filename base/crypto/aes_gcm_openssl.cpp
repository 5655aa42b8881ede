/*
 * Seals and opens text through OpenSSL's EVP interface. Each call gets a fresh context from
 * NewContext, passes the text in one update and then finishes, so only the key outlives a call.
 * The tag's place in that order differs by direction: encrypting reads it after the final step,
 * while decrypting must supply it before, because the final step does the comparison.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "base/crypto/aes_gcm.h"

namespace base::crypto {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// A context set up for one direction with the key and nonce, or null.
CtxPtr NewContext(bool encrypt, const uint8_t* key, const uint8_t* nonce) {
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return nullptr;
  int enc = encrypt ? 1 : 0;
  // The order is fixed: the cipher is chosen first, then the nonce length, and only then are the
  // key and a nonce of that length loaded.
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, Aes256Gcm::kNonceSize, nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key, nonce, enc) != 1) {
    return nullptr;
  }
  return ctx;
}

}  // namespace

bool Aes256Gcm::Usable() const {
  // The probe nonce only completes the set-up; no text is encrypted with it.
  std::array<uint8_t, kNonceSize> probe{};
  return NewContext(true, key_.data(), probe.data()) != nullptr;
}

// A plain memset just before the object dies could be optimised away; OPENSSL_cleanse is not.
Aes256Gcm::~Aes256Gcm() { OPENSSL_cleanse(key_.data(), key_.size()); }

Result<std::string> Aes256Gcm::Seal(std::span<const uint8_t, kNonceSize> nonce,
                                    std::string_view plain) const {
  // EVP takes lengths as int, and leaving room for the tag keeps the whole output within that
  // range too.
  if (plain.size() > static_cast<size_t>(INT_MAX) - kTagSize) {
    return Fail("plain text too large", ErrorKind::kTooLarge);
  }
  CtxPtr ctx = NewContext(true, key_.data(), nonce.data());
  if (!ctx) return Fail("encrypt: cipher set-up failed");
  std::string out(plain.size() + kTagSize, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  int total = 0;
  // Empty text skips the update, so `total` stays 0 and the tag fills the whole 16-byte result.
  // With 14 bytes, `total` becomes 14 and the tag lands in bytes 14 to 29.
  if (!plain.empty()) {
    if (EVP_EncryptUpdate(ctx.get(), dst, &len, Bytes(plain), static_cast<int>(plain.size())) !=
        1) {
      return Fail("encrypt failed");
    }
    total = len;
  }
  if (EVP_EncryptFinal_ex(ctx.get(), dst + total, &len) != 1) return Fail("encrypt failed");
  total += len;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, dst + total) != 1) {
    return Fail("encrypt: tag failed");
  }
  return out;
}

Result<std::string> Aes256Gcm::Open(std::span<const uint8_t, kNonceSize> nonce,
                                    std::string_view sealed) const {
  // Anything shorter than a tag would make the subtraction below wrap around. Exactly 16 bytes is
  // valid and opens to an empty text.
  if (sealed.size() < kTagSize || sealed.size() > static_cast<size_t>(INT_MAX)) {
    return Fail("message authentication failed");
  }
  CtxPtr ctx = NewContext(false, key_.data(), nonce.data());
  if (!ctx) return Fail("decrypt: cipher set-up failed");
  std::string_view body = sealed.substr(0, sealed.size() - kTagSize);
  std::string tag(sealed.substr(body.size()));
  std::string out(body.size(), '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  int total = 0;
  if (!body.empty()) {
    if (EVP_DecryptUpdate(ctx.get(), dst, &len, Bytes(body), static_cast<int>(body.size())) != 1) {
      return Fail("message authentication failed");
    }
    total = len;
  }
  // By now `out` already holds decrypted bytes, but they count as unverified until the final step
  // has matched the tag.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), dst + total, &len) != 1) {
    // Nothing of an unauthenticated text leaves this function.
    OPENSSL_cleanse(out.data(), out.size());
    return Fail("message authentication failed");
  }
  return out;
}

}  // namespace base::crypto
