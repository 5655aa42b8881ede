#include "retrieval/storage/embedding_blob.h"

#include <bit>
#include <cstdint>

namespace retrieval::storage {

std::string Float32sToBytes(std::span<const float> vector) {
  std::string out;
  out.reserve(vector.size() * 4);
  for (float f : vector) {
    uint32_t bits = std::bit_cast<uint32_t>(f);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(bits >> shift));
  }
  return out;
}

std::vector<float> BytesToFloat32s(std::string_view bytes) {
  if (bytes.empty() || bytes.size() % 4 != 0) return {};
  std::vector<float> out;
  out.reserve(bytes.size() / 4);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) {
      bits |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
    }
    out.push_back(std::bit_cast<float>(bits));
  }
  return out;
}

}  // namespace retrieval::storage
