// What hybrid search reads on every query, kept between queries: the id of
// every chunk that has a vector, the vectors decoded into large blocks with
// their norms, the chunks of each document, and the BM25 statistics of the
// texts. The texts themselves are read once, to index them, and not kept: a
// search reads the few chunks it returns from the store.
//
// The store's chunk version is checked on every Get; when it moved (a chunk
// write of this store, or any commit by another connection to the file) the
// corpus is loaded again, so a search sees what a fresh load would. The
// corpus is built on the first Get, dropped after `idle_release` without a
// Get, and at Close. A Corpus is immutable and shared: a search keeps using
// the one it got while a newer one is built.
#ifndef RETRIEVAL_RETRIEVER_CHUNK_CACHE_H_
#define RETRIEVAL_RETRIEVER_CHUNK_CACHE_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/error/error.h"
#include "base/memory/arena.h"
#include "retrieval/retriever/bm25.h"
#include "retrieval/storage/storage.h"

namespace retrieval::retriever {

// Chunk i of a corpus is the i-th of its columns.
struct Corpus {
  std::span<const std::string_view> ids;
  std::span<const float* const> vectors;
  std::span<const uint32_t> lengths;  // number of components
  std::span<const double> norms;      // square root of the sum of squares (64-bit sums)
  BM25Stats bm25;                     // over every chunk, in chunk order
  // Each document's chunks, ascending.
  std::unordered_map<std::string_view, std::vector<uint32_t>> by_document;
  // Where the columns, the strings and the vectors are: a few large blocks,
  // so a corpus of many chunks costs few allocations and little slack.
  std::vector<base::Arena> arenas;

  size_t size() const { return ids.size(); }
};

// A consecutive run of a corpus's chunks, built on one thread; JoinParts
// puts the runs together in order.
class CorpusPart {
 public:
  CorpusPart();
  // Adds a row of the store; what the corpus keeps of it is copied.
  void AddRow(const storage::ChunkRow& row);
  // Adds a chunk with its vector in chunk.embedding.
  void Add(const storage::Chunk& chunk);

 private:
  friend std::shared_ptr<const Corpus> JoinParts(std::vector<CorpusPart> parts);
  struct Row {
    std::string_view id;
    std::string_view document_id;
    const float* vector;
    uint32_t length;
    double norm;
  };
  void Finish(std::string_view id, std::string_view document_id, std::string_view text,
              const float* vector, size_t n);

  // Rows in fixed blocks taken from strings_: a part does not know how many
  // rows it gets, and a growing array would copy them and touch fresh pages
  // at every doubling.
  std::vector<Row*> blocks_;
  size_t rows_ = 0;
  std::string_view last_document_;  // the copy of the latest row's document id
  BM25Stats bm25_;
  base::Arena strings_;
  base::Arena vectors_;  // apart from the rest, so a scan reads vectors only
};

std::shared_ptr<const Corpus> JoinParts(std::vector<CorpusPart> parts);

// Builds a corpus from loaded chunks, indexing the texts on up to `threads`
// threads.
std::shared_ptr<const Corpus> BuildCorpus(const std::vector<storage::Chunk>& chunks,
                                          unsigned threads = 1);

class ChunkCache {
 public:
  struct Options {
    // How long a corpus is kept without a search.
    std::chrono::milliseconds idle_release{std::chrono::minutes(10)};
    // Threads indexing the texts of a new corpus.
    unsigned build_threads = 1;
  };

  explicit ChunkCache(std::shared_ptr<storage::Storage> store, Options options);
  ~ChunkCache();
  ChunkCache(const ChunkCache&) = delete;
  ChunkCache& operator=(const ChunkCache&) = delete;

  // The current corpus, loading it when missing or stale. Fails with
  // "failed to get chunks: %w" when the chunks cannot be read. When the
  // store cannot tell its version, the corpus is loaded for this call only.
  base::Result<std::shared_ptr<const Corpus>> Get();

  // Drops the corpus and stops the idle timer; later Gets load for one call.
  void Close();

  // True while a corpus is kept (for tests and memory figures).
  bool loaded() const;

 private:
  base::Result<std::shared_ptr<const Corpus>> Load();
  void IdleLoop();

  const std::shared_ptr<storage::Storage> store_;
  const Options options_;

  std::mutex build_mu_;    // serialises loads, so concurrent searches load once
  mutable std::mutex mu_;  // guards everything below
  std::condition_variable wake_;
  std::shared_ptr<const Corpus> corpus_;
  uint64_t version_ = 0;
  std::chrono::steady_clock::time_point last_use_;
  bool closed_ = false;
  std::thread idle_thread_;  // started with the first corpus
};

}  // namespace retrieval::retriever

#endif  // RETRIEVAL_RETRIEVER_CHUNK_CACHE_H_
