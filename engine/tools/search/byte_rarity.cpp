/*
 * Estimates a byte's share of text by geometric decay over its rank: 'e' (rank 1) gives 0.092, 'E'
 * 0.0184.
 */
#include "engine/tools/search/byte_rarity.h"

#include <cmath>

namespace engine::tools {

double ByteFrequency(unsigned char c) {
  const size_t rank = Rarity(c);
  if (rank == kCommonBytes.size()) return 0.0005;
  const double share = 0.1 * std::pow(0.92, static_cast<double>(rank));
  return c >= 'A' && c <= 'Z' ? share * 0.2 : share;
}

}  // namespace engine::tools
