// BM25 ranking (k1 = 1.5, b = 0.75) over a list of texts.
//
// BM25Stats is the inverted index of numbered texts: for each token the
// texts holding it with their counts, each text's token count and the mean.
// A query is scored by walking only the postings of its tokens, so a search
// over a large corpus costs what its tokens occur in, not the corpus size.
// BM25Index pairs the statistics with the chunks they were built from.
#ifndef RETRIEVAL_RETRIEVER_BM25_H_
#define RETRIEVAL_RETRIEVER_BM25_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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
  // Appends a text; its number is the count of texts added before it.
  void Add(std::string_view text);
  // Appends every text of `texts` in order, tokenizing on up to `threads`
  // threads; the same statistics as adding them one by one.
  void AddAll(const std::vector<std::string_view>& texts, unsigned threads);
  // The statistics of `parts`' texts, numbered part after part in order:
  // what adding every part's texts to one BM25Stats would give.
  static BM25Stats Concatenate(std::vector<BM25Stats> parts);
  size_t size() const { return lengths_.size(); }
  double avg_dl() const;

  // The texts scoring above 0 for `query`, best first, at most `k`. A query
  // token repeated counts each time. Nothing when there are no texts, k is 0,
  // the mean length is 0 or the query has no tokens.
  std::vector<Scored> Top(std::string_view query, size_t k) const;

 private:
  struct Posting {
    uint32_t index;
    uint32_t count;
  };
  // Looks tokens up by string_view without building a string.
  struct TokenHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Appends `other`'s postings and lengths, its texts numbered after ours.
  void AppendPostings(const BM25Stats& other);

  // Each distinct token is stored once and numbered; postings are kept by
  // that number, so indexing a text looks each token up once and builds no
  // string for tokens already seen.
  std::unordered_map<std::string, uint32_t, TokenHash, std::equal_to<>> ids_;
  std::vector<std::vector<Posting>> postings_;  // by token number, ascending text order
  std::vector<uint32_t> lengths_;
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
