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

uint64_t Hash(std::string_view s) {
  uint64_t h = s.size() * 0x9e3779b97f4a7c15ULL;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    h = (h ^ word) * 0x9e3779b97f4a7c15ULL;
    h ^= h >> 32;
  }
  if (i < s.size()) {
    uint64_t word = 0;
    std::memcpy(&word, s.data() + i, s.size() - i);
    h ^= word;
  }
  return Mix(h);
}

uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

}  // namespace

size_t TokenIds::Probe(std::string_view token, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.id == kNone) return i;
    if (slot.tag == Tag(hash) && tokens_[slot.id] == token) return i;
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
    size_t i = Hash(tokens_[slot.id]) & mask;
    while (slots_[i].id != kNone) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace retrieval::retriever
