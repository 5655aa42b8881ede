// Random ids for records that arrive without one: version-4 UUIDs in their
// lower-case text form ("3f2b8c1e-9a4d-4e7f-b6a0-5c1d2e3f4a5b").
#ifndef RETRIEVAL_STORAGE_RANDOM_ID_H_
#define RETRIEVAL_STORAGE_RANDOM_ID_H_

#include <cstdint>
#include <span>
#include <string>

#include "base/error/error.h"

namespace retrieval::storage {

// The UUID text of 16 random bytes, with the version and variant bits set.
std::string UuidFromBytes(std::span<const uint8_t, 16> bytes);

// A UUID from the cryptographic random source; fails when the source cannot
// give bytes (OpenSSL unable to seed itself) rather than hand out a
// predictable id.
base::Result<std::string> NewRandomUuid();

}  // namespace retrieval::storage

#endif  // RETRIEVAL_STORAGE_RANDOM_ID_H_
