/*
 * Assigns dense numbers to distinct strings through a linear-probing hash table. A lookup hashes
 * the token, then walks the slots until it meets the same bytes or an empty slot. A new token's
 * number is its index in tokens_, whose views point at arena copies, so slots hold only a hash tag
 * and that index. Growth moves slots but never changes a number.
 */
#include "retrieval/retriever/token_ids.h"

#include <cstring>

namespace retrieval::retriever {
namespace {

constexpr size_t kFirstSlots = 256;

// The final mix of splitmix64: every input bit reaches every output bit.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

uint64_t Load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t Load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Most tokens are short: their bytes are read in at most two loads, which
// may overlap (the length, mixed in first, tells such reads apart), and
// never with a call.
uint64_t Hash(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t h = n * 0x9e3779b97f4a7c15ULL;
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      h = (h ^ Load64(p + i)) * 0x9e3779b97f4a7c15ULL;
      h ^= h >> 32;
    }
    // The last load ends exactly at the token's end: for n = 13 the loop reads bytes 0-7 and this
    // reads 5-12.
    h ^= Load64(p + n - 8);
  } else if (n >= 4) {
    h ^= (uint64_t{Load32(p)} << 32) | Load32(p + n - 4);
  } else if (n > 0) {
    h ^= (uint64_t{static_cast<unsigned char>(p[0])} << 16) |
         (uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
         static_cast<unsigned char>(p[n - 1]);
  }
  return Mix(h);
}

// Equal bytes, for strings of equal length, again in a few loads.
bool SameBytes(const char* a, const char* b, size_t n) {
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (Load64(a + i) != Load64(b + i)) return false;
    }
    return Load64(a + n - 8) == Load64(b + n - 8);
  }
  if (n >= 4) return Load32(a) == Load32(b) && Load32(a + n - 4) == Load32(b + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

}  // namespace

size_t TokenIds::Probe(std::string_view token, uint64_t hash) const {
  // Needs a non-empty, power-of-two table: 256 slots give mask 255. The loop ends only because
  // some slot is always empty.
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.id == kNone) return i;
    if (slot.tag != Tag(hash)) continue;
    const std::string_view known = tokens_[slot.id];
    if (known.size() == token.size() && SameBytes(known.data(), token.data(), token.size())) {
      return i;
    }
  }
}

uint32_t TokenIds::Find(std::string_view token) const {
  if (slots_.empty()) return kNone;
  return slots_[Probe(token, Hash(token))].id;
}

uint32_t TokenIds::Intern(std::string_view token, base::Arena& arena) {
  if (slots_.empty()) slots_.resize(kFirstSlots);
  const uint64_t hash = Hash(token);
  size_t at = Probe(token, hash);
  if (slots_[at].id != kNone) return slots_[at].id;
  // Checked only for new tokens: with 256 slots, the 129th gives 258 > 256 and doubles the table.
  // Growing moves entries, so the slot found earlier must be probed again.
  if ((tokens_.size() + 1) * 2 > slots_.size()) {
    Grow();
    at = Probe(token, hash);
  }
  const auto id = static_cast<uint32_t>(tokens_.size());
  tokens_.push_back(arena.Copy(token));
  slots_[at] = {Tag(hash), id};
  return id;
}

void TokenIds::Grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.id == kNone) continue;
    // The slot keeps only the hash's upper half, so the position needs a full rehash. Stored
    // tokens are distinct, so no bytes are compared.
    size_t i = Hash(tokens_[slot.id]) & mask;
    while (slots_[i].id != kNone) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace retrieval::retriever
