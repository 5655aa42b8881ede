// Windows' CNG algorithm providers, opened once per process and kept.
#ifndef BASE_CRYPTO_CNG_H_
#define BASE_CRYPTO_CNG_H_

#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

namespace base::crypto::internal {

// SHA-256; null when the system has no provider.
BCRYPT_ALG_HANDLE Sha256Provider();
// AES in GCM chaining mode; null when the system has no provider.
BCRYPT_ALG_HANDLE AesGcmProvider();

}  // namespace base::crypto::internal

#endif  // BASE_CRYPTO_CNG_H_
