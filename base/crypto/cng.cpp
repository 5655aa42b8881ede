/*
 * Opens each provider on first use and returns the same handle from then on. The opening runs in a
 * function-local static's initialiser, which C++ runs once even when threads arrive together; a
 * failure is therefore kept as well, as null.
 */
#include "base/crypto/cng.h"

namespace base::crypto::internal {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

BCRYPT_ALG_HANDLE Sha256Provider() {
  // A provider handle may be shared by threads; it lives until the process ends.
  static BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      return BCRYPT_ALG_HANDLE{nullptr};
    }
    return h;
  }();
  return handle;
}

BCRYPT_ALG_HANDLE AesGcmProvider() {
  static BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&h, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
      return BCRYPT_ALG_HANDLE{nullptr};
    }
    auto* mode = const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM);
    // Keys take their chaining mode from the provider, so it is set before the handle is handed
    // out.
    if (!Succeeded(BCryptSetProperty(h, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(mode),
                                     sizeof(BCRYPT_CHAIN_MODE_GCM), 0))) {
      BCryptCloseAlgorithmProvider(h, 0);
      return BCRYPT_ALG_HANDLE{nullptr};
    }
    return h;
  }();
  return handle;
}

}  // namespace base::crypto::internal
