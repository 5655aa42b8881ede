// AES-256-GCM on Windows' CNG.
#include <algorithm>
#include <climits>

#include "base/crypto/aes_gcm.h"
#include "base/crypto/cng.h"

namespace base::crypto {
namespace {

// A key object for one call; CNG key handles are not shared across threads.
class KeyHandle {
 public:
  // Failure is reported by leaving the handle null, so callers must test get() before use. The
  // provider is shared and is not closed here.
  explicit KeyHandle(const std::array<uint8_t, Aes256Gcm::kKeySize>& key) {
    BCRYPT_ALG_HANDLE alg = internal::AesGcmProvider();
    if (alg == nullptr) return;
    auto* bytes = const_cast<PUCHAR>(key.data());
    // An NTSTATUS below zero means failure.
    if (BCryptGenerateSymmetricKey(alg, &handle_, nullptr, 0, bytes, static_cast<ULONG>(key.size()),
                                   0) < 0) {
      handle_ = nullptr;
    }
  }
  ~KeyHandle() {
    if (handle_ != nullptr) BCryptDestroyKey(handle_);
  }
  // A copy would destroy the same handle twice.
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;

  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// The result only points at the nonce and tag, so both buffers must outlive the CNG call that uses
// it. Encryption writes through `tag`, while decryption reads the expected value from it.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO ModeInfo(std::span<const uint8_t> nonce, uint8_t* tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  // The macro clears the structure and sets its size and version, so it has to run before the
  // fields are filled.
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(nonce.data());
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbTag = tag;
  info.cbTag = Aes256Gcm::kTagSize;
  return info;
}

PUCHAR Bytes(std::string_view s) { return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data())); }

}  // namespace

// The temporary key object is destroyed at the end of this expression; only whether it could be
// made is kept.
bool Aes256Gcm::Usable() const { return KeyHandle(key_).get() != nullptr; }

// SecureZeroMemory is not optimised away, as a plain memset before destruction could be.
Aes256Gcm::~Aes256Gcm() { SecureZeroMemory(key_.data(), key_.size()); }

Result<std::string> Aes256Gcm::Seal(std::span<const uint8_t, kNonceSize> nonce,
                                    std::string_view plain) const {
  // The limit also keeps the casts to ULONG below exact.
  if (plain.size() > static_cast<size_t>(INT_MAX) - kTagSize) {
    return Fail("plain text too large", ErrorKind::kTooLarge);
  }
  KeyHandle key(key_);
  if (key.get() == nullptr) return Fail("encrypt: cipher set-up failed");
  std::string out(plain.size() + kTagSize, '\0');
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  // The tag pointer aims just past the ciphertext, so one call fills both parts: for 14 bytes of
  // text, the tag goes to bytes 14 to 29.
  auto info = ModeInfo(nonce, dst + plain.size());
  ULONG written = 0;
  if (BCryptEncrypt(key.get(), plain.empty() ? nullptr : Bytes(plain),
                    static_cast<ULONG>(plain.size()), &info, nullptr, 0,
                    plain.empty() ? nullptr : dst, static_cast<ULONG>(plain.size()), &written,
                    0) < 0) {
    return Fail("encrypt failed");
  }
  return out;
}

Result<std::string> Aes256Gcm::Open(std::span<const uint8_t, kNonceSize> nonce,
                                    std::string_view sealed) const {
  // This must precede the subtraction below, which would wrap for fewer than 16 bytes.
  if (sealed.size() < kTagSize || sealed.size() > static_cast<size_t>(INT_MAX)) {
    return Fail("message authentication failed");
  }
  KeyHandle key(key_);
  if (key.get() == nullptr) return Fail("decrypt: cipher set-up failed");
  std::string_view body = sealed.substr(0, sealed.size() - kTagSize);
  // CNG takes a non-const tag pointer, so it gets a private copy and not the caller's view.
  std::string tag(sealed.substr(body.size()));
  std::string out(body.size(), '\0');
  auto info = ModeInfo(nonce, reinterpret_cast<uint8_t*>(tag.data()));
  ULONG written = 0;
  // A tag mismatch comes back as a negative status like other failures, so they all share the
  // branch that wipes the output.
  if (BCryptDecrypt(key.get(), body.empty() ? nullptr : Bytes(body),
                    static_cast<ULONG>(body.size()), &info, nullptr, 0,
                    body.empty() ? nullptr : reinterpret_cast<PUCHAR>(out.data()),
                    static_cast<ULONG>(out.size()), &written, 0) < 0) {
    // Nothing of an unauthenticated text leaves this function.
    SecureZeroMemory(out.data(), out.size());
    return Fail("message authentication failed");
  }
  return out;
}

}  // namespace base::crypto
