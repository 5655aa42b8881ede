// What hybrid search reads on every query, kept between queries: every chunk
// that has a vector, the vectors decoded into one contiguous array with
// their norms, and the BM25 statistics of the chunks' texts.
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
#include "retrieval/retriever/bm25.h"
#include "retrieval/storage/storage.h"

namespace retrieval::retriever {

struct Corpus {
  // The chunks with vectors, their embeddings moved out into `blocks`.
  std::vector<storage::Chunk> chunks;
  std::vector<const float*> vectors;  // chunk i's vector
  std::vector<uint32_t> lengths;      // its number of components
  std::vector<double> norms;          // square root of its sum of squares (64-bit sums)
  BM25Stats bm25;                     // over every chunk, in chunk order
  std::unordered_map<std::string, std::vector<uint32_t>> by_document;
  // Where `vectors` point: large blocks of whole vectors, so a corpus of
  // many vectors costs few allocations and little slack.
  std::vector<std::unique_ptr<float[]>> blocks;

  // Chunk i with its vector restored.
  storage::Chunk ChunkWithVector(uint32_t i) const;
};

// A consecutive run of a corpus's chunks, built on one thread; JoinParts
// puts the runs together in order.
class CorpusPart {
 public:
  // Adds a chunk whose vector is in its stored form (see embedding_blob.h).
  void AddStored(storage::Chunk chunk, std::string_view vector_bytes);
  // Adds a chunk with its vector in chunk.embedding.
  void Add(storage::Chunk chunk);

 private:
  friend std::shared_ptr<const Corpus> JoinParts(std::vector<CorpusPart> parts);
  float* Room(size_t n);
  void Finish(storage::Chunk chunk, const float* vector, size_t n);

  Corpus corpus_;
  float* free_ = nullptr;  // the free tail of the last block
  size_t block_left_ = 0;  // its length
};

std::shared_ptr<const Corpus> JoinParts(std::vector<CorpusPart> parts);

// Builds a corpus from loaded chunks (their vectors are moved out), indexing
// the texts on up to `threads` threads.
std::shared_ptr<const Corpus> BuildCorpus(std::vector<storage::Chunk> chunks, unsigned threads = 1);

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
