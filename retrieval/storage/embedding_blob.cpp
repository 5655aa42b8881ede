/*
 * Converts float vectors to and from a fixed little-endian byte form, so stored vectors do not
 * depend on the machine's byte order.
 */
#include "retrieval/storage/embedding_blob.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace retrieval::storage {

std::string Float32sToBytes(std::span<const float> vector) {
  std::string out;
  out.reserve(vector.size() * 4);
  for (float f : vector) {
    uint32_t bits = std::bit_cast<uint32_t>(f);
    // Lowest byte first: 1.0f has the bits 0x3f800000 and is written as 00 00 80 3f.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(bits >> shift));
  }
  return out;
}

std::vector<float> BytesToFloat32s(std::string_view bytes) {
  if (bytes.empty() || bytes.size() % 4 != 0) return {};
  std::vector<float> out(bytes.size() / 4);
  DecodeFloat32s(bytes, out.data());
  return out;
}

void DecodeFloat32s(std::string_view bytes, float* out) {
  const size_t n = bytes.size() / 4;
  if constexpr (std::endian::native == std::endian::little) {
    // The stored form is the memory form here.
    std::memcpy(out, bytes.data(), n * 4);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    uint32_t bits = 0;
    for (size_t b = 0; b < 4; ++b) {
      // The cast to unsigned char comes first because a signed char such as 0xc0 would widen with
      // its upper bits set and spoil the other bytes.
      bits |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[4 * i + b])) << (8 * b);
    }
    out[i] = std::bit_cast<float>(bits);
  }
}

}  // namespace retrieval::storage
