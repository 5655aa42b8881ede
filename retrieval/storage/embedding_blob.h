// The stored form of a chunk's vector: each component's IEEE-754 32-bit
// pattern, little-endian, in order (4 × n bytes for n components).
#ifndef RETRIEVAL_STORAGE_EMBEDDING_BLOB_H_
#define RETRIEVAL_STORAGE_EMBEDDING_BLOB_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace retrieval::storage {

std::string Float32sToBytes(std::span<const float> vector);

// An empty vector for empty input and for a length that is not a multiple of 4.
std::vector<float> BytesToFloat32s(std::string_view bytes);

// Decodes bytes.size() / 4 components into `out`, which has room for them;
// a trailing partial component is ignored.
void DecodeFloat32s(std::string_view bytes, float* out);

}  // namespace retrieval::storage

#endif  // RETRIEVAL_STORAGE_EMBEDDING_BLOB_H_
