// The hasher on Windows' CNG.
#include <cstdlib>

#include "base/crypto/cng.h"
#include "base/crypto/sha256.h"

namespace base::crypto {

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
  void Start() {
    BCRYPT_ALG_HANDLE alg = internal::Sha256Provider();
    // As with OpenSSL, a hasher that cannot be made is not recoverable here.
    if (alg == nullptr || BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) < 0) {
      std::abort();
    }
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { state_->Start(); }

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(std::string_view data) {
  // BCryptHashData takes at most 4 GiB at a time.
  while (!data.empty()) {
    size_t n = std::min<size_t>(data.size(), 1u << 30);
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
    BCryptHashData(state_->hash, bytes, static_cast<ULONG>(n), 0);
    data.remove_prefix(n);
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  state_->Start();
  return digest;
}

}  // namespace base::crypto
