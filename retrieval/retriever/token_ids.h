// Numbers the distinct tokens of a collection of texts, 0, 1, 2, ... in the
// order they are first seen.
//
// Indexing a corpus looks up every token of every text, so this is an
// open-addressing table of 8-byte slots (a piece of the hash and the number)
// with a hash that reads eight bytes at a time; the tokens themselves are
// copied into an arena the caller owns, which must outlive the table.
#ifndef RETRIEVAL_RETRIEVER_TOKEN_IDS_H_
#define RETRIEVAL_RETRIEVER_TOKEN_IDS_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "base/memory/arena.h"

namespace retrieval::retriever {

class TokenIds {
 public:
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

  // The token's number; a new token gets the next one and is copied into
  // `arena`.
  uint32_t Intern(std::string_view token, base::Arena& arena);
  // The token's number, or kNone.
  uint32_t Find(std::string_view token) const;

  size_t size() const { return tokens_.size(); }

 private:
  struct Slot {
    uint32_t tag = 0;     // the hash's upper half
    uint32_t id = kNone;  // kNone: empty
  };
  // The slot holding `token`, or the empty slot where it would go.
  size_t Probe(std::string_view token, uint64_t hash) const;
  void Grow();

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  std::vector<std::string_view> tokens_;
};

}  // namespace retrieval::retriever

#endif  // RETRIEVAL_RETRIEVER_TOKEN_IDS_H_
