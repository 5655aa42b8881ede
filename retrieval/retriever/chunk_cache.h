// What hybrid search reads on every query, kept between queries: every chunk
// that has a vector, the vectors decoded into large blocks with their norms,
// the chunks' strings packed the same way, and the BM25 statistics of the
// texts.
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

// A chunk of a corpus; its strings are kept by the corpus.
struct CorpusChunk {
  std::string_view id;
  std::string_view document_id;
  std::string_view text;
  std::string_view section;
  int64_t index = 0;
  int64_t page = 0;
  storage::Time created_at{};
};

struct Corpus {
  std::vector<CorpusChunk> chunks;
  std::vector<const float*> vectors;  // chunk i's vector
  std::vector<uint32_t> lengths;      // its number of components
  std::vector<double> norms;          // square root of its sum of squares (64-bit sums)
  BM25Stats bm25;                     // over every chunk, in chunk order
  std::unordered_map<std::string_view, std::vector<uint32_t>> by_document;
  // Where the chunks' strings and vectors are: a few large blocks, so a
  // corpus of many chunks costs few allocations and little slack.
  std::vector<base::Arena> arenas;

  // Chunk i as a record, with its vector.
  storage::Chunk ChunkWithVector(uint32_t i) const;
};

// A consecutive run of a corpus's chunks, built on one thread; JoinParts
// puts the runs together in order.
class CorpusPart {
 public:
  CorpusPart();
  // Adds a row of the store; its strings and vector are copied.
  void AddRow(const storage::ChunkRow& row);
  // Adds a chunk with its vector in chunk.embedding.
  void Add(const storage::Chunk& chunk);

 private:
  friend std::shared_ptr<const Corpus> JoinParts(std::vector<CorpusPart> parts);
  void Finish(CorpusChunk chunk, const float* vector, size_t n);

  Corpus corpus_;
  base::Arena strings_;
  base::Arena vectors_;  // apart from the strings, so a scan reads vectors only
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
