// How common each byte is in source code and text, for choosing what a
// search scans for: the rarer the byte, the fewer the false stops.
#ifndef ENGINE_TOOLS_SEARCH_BYTE_RARITY_H_
#define ENGINE_TOOLS_SEARCH_BYTE_RARITY_H_

#include <cstddef>
#include <string_view>

namespace engine::tools {

// Bytes from the most to the least common in source code and text; a byte
// not listed counts as rarer than all of them.
inline constexpr std::string_view kCommonBytes =
    " e\tt\nirsaonlcdpuhm_()f;,=g.b*y0-1w2\"v/k>x:<3{}[]#48qj56z7&9+!'|%$@?~^`\\";

// The place of `c` (ASCII letters without case) in kCommonBytes; the list's
// size for a byte not in it.
inline size_t Rarity(unsigned char c) {
  const size_t at = kCommonBytes.find(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  return at == std::string_view::npos ? kCommonBytes.size() : at;
}

// A rough share of text bytes that equal `c`: falling with the byte's place
// in kCommonBytes, lower still for capitals, a small floor for the rest.
double ByteFrequency(unsigned char c);

}  // namespace engine::tools

#endif  // ENGINE_TOOLS_SEARCH_BYTE_RARITY_H_
