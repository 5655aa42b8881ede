// BM25 ranking (k1 = 1.5, b = 0.75) over a list of texts.
//
// BM25Stats is the inverted index of numbered texts: for each token the
// texts holding it with their counts (see Postings), each text's token count
// and the mean. A query is scored by walking only the postings of its
// tokens, so a search over a large corpus costs what its tokens occur in,
// not the corpus size.
// BM25Index pairs the statistics with the chunks they were built from.
#ifndef RETRIEVAL_RETRIEVER_BM25_H_
#define RETRIEVAL_RETRIEVER_BM25_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "retrieval/retriever/postings.h"
#include "retrieval/storage/records.h"

namespace retrieval::retriever {

// One ranked text: its number and score.
struct Scored {
  uint32_t index = 0;
  double score = 0;
};

// Best first; equal scores keep ascending numbers.
void SortScored(std::vector<Scored>& scored);

// Keeps the `limit` best, best first, equal scores in ascending numbers;
// only those are put in order.
void TopScored(std::vector<Scored>& scored, size_t limit);

class BM25Stats {
 public:
  // `first_block`: the first arena block of each run's postings (see
  // Postings); statistics of many texts take fewer page faults with a large
  // one.
  explicit BM25Stats(size_t first_block = size_t{64} << 10);

  // Appends a text; its number is the count of texts added before it.
  void Add(std::string_view text);
  // Appends every text of `texts` in order, tokenizing on up to `threads`
  // threads; the same statistics as adding them one by one.
  void AddAll(const std::vector<std::string_view>& texts, unsigned threads);
  // The statistics of `parts`' texts, numbered part after part in order:
  // what adding every part's texts to one BM25Stats would give. Nothing is
  // copied: the parts' postings are kept as runs.
  static BM25Stats Concatenate(std::vector<BM25Stats> parts);
  size_t size() const { return lengths_.size(); }
  double avg_dl() const;

  // The texts scoring above 0 for `query`, best first, at most `k`. A query
  // token repeated counts each time. Nothing when there are no texts, k is 0,
  // the mean length is 0 or the query has no tokens.
  std::vector<Scored> Top(std::string_view query, size_t k) const;
  // The same ranking over the texts numbered in `subset` (ascending) alone,
  // with their statistics: what a BM25Stats of just those texts would give.
  // Scored::index is a position in `subset`.
  std::vector<Scored> Top(std::string_view query, size_t k, std::span<const uint32_t> subset) const;

 private:
  // The postings of a consecutive run of texts, the first numbered `first`.
  struct Run {
    uint32_t first = 0;
    std::unique_ptr<Postings> postings;
  };

  size_t first_block_;
  std::vector<Run> runs_;
  std::vector<uint32_t> lengths_;  // token count of each text
  uint64_t total_tokens_ = 0;
};

// The statistics of `chunks` with the chunks themselves, in their order.
struct BM25Index {
  std::vector<storage::Chunk> chunks;
  BM25Stats stats;

  // At most k chunks with their BM25 scores, best first.
  std::vector<storage::SearchResult> Search(std::string_view query, int64_t k) const;
};

BM25Index BuildBM25Index(std::vector<storage::Chunk> chunks);

}  // namespace retrieval::retriever

#endif  // RETRIEVAL_RETRIEVER_BM25_H_
