// The inverted index of a run of texts: for each distinct token, the texts
// holding it (numbered from 0 in the order added) with its count in each.
//
// Lists are written once, in text order, and read whole, so they are kept
// compressed: each posting is the gap to the previous text number and the
// count as variable-length integers (a count of 1, the usual one, costs no
// byte of its own), about two bytes a posting instead of eight. A list grows
// in slices taken from an arena, each slice linked to the next, so building
// copies nothing and frees nothing. Tokens are stored once, in the arena.
#ifndef RETRIEVAL_RETRIEVER_POSTINGS_H_
#define RETRIEVAL_RETRIEVER_POSTINGS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/memory/arena.h"
#include "retrieval/retriever/token_ids.h"

namespace retrieval::retriever {

class Postings {
 public:
  // Reads one token's list in ascending text order.
  class Reader {
   public:
    // Texts holding the token.
    uint32_t size() const { return size_; }
    // The next posting; false after the last.
    bool Next(uint32_t& text, uint32_t& count);

   private:
    friend class Postings;
    const char* slice_ = nullptr;  // the slice being read
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    uint32_t level_ = 0;
    uint32_t size_ = 0;
    uint32_t left_ = 0;
    uint32_t next_text_ = 0;  // last text read + 1
  };

  // `first_block`: the arena's first block (see base::Arena); an index of
  // many texts takes fewer page faults with a large one.
  explicit Postings(size_t first_block = size_t{64} << 10);

  // Appends a text given as its tokens; its number is the count of texts
  // added before it.
  void AddText(std::span<const std::string_view> tokens);

  // The list of `token`; empty when no text holds it.
  Reader Find(std::string_view token) const;

  uint32_t texts() const { return texts_; }

 private:
  struct List {
    char* head = nullptr;   // first slice
    char* slice = nullptr;  // last slice
    char* write = nullptr;  // its first free byte
    char* end = nullptr;    // its end
    uint32_t next_text = 0;
    uint32_t size = 0;
    uint32_t level = 0;    // of the last slice
    uint32_t pending = 0;  // count in the text being added
  };
  void Append(List& list, uint32_t text, uint32_t count);

  base::Arena arena_;
  TokenIds ids_;                // its tokens are kept in arena_
  std::vector<List> lists_;     // by token number
  std::vector<uint32_t> seen_;  // ids of the text being added, each once
  uint32_t texts_ = 0;
};

}  // namespace retrieval::retriever

#endif  // RETRIEVAL_RETRIEVER_POSTINGS_H_
