// Bounds-checked little-endian reads from a byte buffer, for the binary
// legacy formats. Out-of-range reads give nullopt, never touch memory.
#ifndef ENGINE_DOCPARSE_LITTLE_ENDIAN_H_
#define ENGINE_DOCPARSE_LITTLE_ENDIAN_H_

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace engine::docparse::internal {

template <typename T>
std::optional<T> ReadLE(std::string_view bytes, size_t offset) {
  // Testing offset first keeps the subtraction from wrapping below zero. In a 5-byte buffer a
  // uint32_t fits at offset 1, while offset 2 gives nullopt.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    // Going through unsigned char keeps bytes of 0x80 and up from sign-extending over higher ones.
    // Bytes 34 12 give 0x1234 whatever the host's byte order.
    value |=
        static_cast<T>(static_cast<T>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i));
  }
  return value;
}

inline std::optional<uint8_t> U8(std::string_view b, size_t off) { return ReadLE<uint8_t>(b, off); }
inline std::optional<uint16_t> U16(std::string_view b, size_t off) {
  return ReadLE<uint16_t>(b, off);
}
inline std::optional<uint32_t> U32(std::string_view b, size_t off) {
  return ReadLE<uint32_t>(b, off);
}

inline std::optional<double> F64(std::string_view b, size_t off) {
  auto bits = ReadLE<uint64_t>(b, off);
  if (!bits) return std::nullopt;
  double d;
  // Copies the bit pattern; a cast would convert the integer's numeric value instead.
  std::memcpy(&d, &*bits, sizeof d);
  return d;
}

}  // namespace engine::docparse::internal

#endif  // ENGINE_DOCPARSE_LITTLE_ENDIAN_H_
