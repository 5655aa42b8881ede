#include "retrieval/retriever/chunk_cache.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "retrieval/storage/embedding_blob.h"

namespace retrieval::retriever {

namespace {

// 64-bit sums over eight lanes, which the compiler keeps in vector
// registers: a corpus load takes the norm of every vector.
double Norm(const float* v, size_t n) {
  constexpr size_t kLanes = 8;
  double lanes[kLanes] = {};
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (size_t j = 0; j < kLanes; ++j) lanes[j] += static_cast<double>(v[i + j]) * v[i + j];
  }
  double squares = 0;
  for (double lane : lanes) squares += lane;
  for (; i < n; ++i) squares += static_cast<double>(v[i]) * v[i];
  return std::sqrt(squares);
}

constexpr size_t kRowsPerBlock = 4096;

}  // namespace

// A corpus holds hundreds of megabytes: blocks start at huge-page size.
CorpusPart::CorpusPart()
    : bm25_(base::Arena::kHugePage),
      strings_(base::Arena::kHugePage),
      vectors_(base::Arena::kHugePage) {}

void CorpusPart::Finish(std::string_view id, std::string_view document_id, std::string_view text,
                        const float* vector, size_t n) {
  if (rows_ % kRowsPerBlock == 0) blocks_.push_back(strings_.AllocateArray<Row>(kRowsPerBlock));
  // A document's chunks are mostly stored together: consecutive rows share
  // one copy of its id.
  if (document_id != last_document_) last_document_ = strings_.Copy(document_id);
  blocks_.back()[rows_ % kRowsPerBlock] = {.id = strings_.Copy(id),
                                           .document_id = last_document_,
                                           .vector = vector,
                                           .length = static_cast<uint32_t>(n),
                                           .norm = Norm(vector, n)};
  ++rows_;
  bm25_.Add(text);
}

void CorpusPart::AddRow(const storage::ChunkRow& row) {
  // A stored form that is not whole components reads as no vector.
  const size_t n = row.vector_bytes.size() % 4 == 0 ? row.vector_bytes.size() / 4 : 0;
  auto* vector = static_cast<float*>(vectors_.Allocate(n * sizeof(float), 64));
  storage::DecodeFloat32s(row.vector_bytes.substr(0, n * 4), vector);
  Finish(row.id, row.document_id, row.text, vector, n);
}

void CorpusPart::Add(const storage::Chunk& chunk) {
  const size_t n = chunk.embedding.size();
  auto* vector = static_cast<float*>(vectors_.Allocate(n * sizeof(float), 64));
  std::copy(chunk.embedding.begin(), chunk.embedding.end(), vector);
  Finish(chunk.id, chunk.document_id, chunk.text, vector, n);
}

std::shared_ptr<const Corpus> JoinParts(std::vector<CorpusPart> parts) {
  auto corpus = std::make_shared<Corpus>();
  size_t n = 0;
  for (const CorpusPart& part : parts) n += part.rows_;
  // The columns in one block of their exact size.
  base::Arena columns(std::max<size_t>(
      n * (sizeof(std::string_view) + sizeof(const float*) + sizeof(uint32_t) + sizeof(double)) +
          256,
      64));
  auto* ids = columns.AllocateArray<std::string_view>(n);
  auto* vectors = columns.AllocateArray<const float*>(n);
  auto* lengths = columns.AllocateArray<uint32_t>(n);
  auto* norms = columns.AllocateArray<double>(n);
  std::vector<BM25Stats> stats;
  stats.reserve(parts.size());
  corpus->arenas.reserve(parts.size() * 2 + 1);
  uint32_t i = 0;
  std::vector<uint32_t>* document = nullptr;
  std::string_view document_id;
  for (CorpusPart& part : parts) {
    for (size_t r = 0; r < part.rows_; ++r, ++i) {
      const CorpusPart::Row& row = part.blocks_[r / kRowsPerBlock][r % kRowsPerBlock];
      ids[i] = row.id;
      vectors[i] = row.vector;
      lengths[i] = row.length;
      norms[i] = row.norm;
      if (document == nullptr || row.document_id != document_id) {
        document_id = row.document_id;
        document = &corpus->by_document[document_id];
      }
      document->push_back(i);
    }
    stats.push_back(std::move(part.bm25_));
    corpus->arenas.push_back(std::move(part.strings_));
    corpus->arenas.push_back(std::move(part.vectors_));
  }
  corpus->ids = {ids, n};
  corpus->vectors = {vectors, n};
  corpus->lengths = {lengths, n};
  corpus->norms = {norms, n};
  corpus->arenas.push_back(std::move(columns));
  corpus->bm25 = BM25Stats::Concatenate(std::move(stats));
  return corpus;
}

std::shared_ptr<const Corpus> BuildCorpus(const std::vector<storage::Chunk>& chunks,
                                          unsigned threads) {
  threads = std::max(1u, threads);
  if (chunks.size() < 1024) threads = 1;
  std::vector<CorpusPart> parts(threads);
  const size_t step = (chunks.size() + threads - 1) / threads;
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        const size_t from = std::min(chunks.size(), t * step);
        const size_t to = std::min(chunks.size(), from + step);
        for (size_t i = from; i < to; ++i) parts[t].Add(chunks[i]);
      });
    }
  }
  return JoinParts(std::move(parts));
}

ChunkCache::ChunkCache(std::shared_ptr<storage::Storage> store, Options options)
    : store_(std::move(store)), options_(options) {}

ChunkCache::~ChunkCache() { Close(); }

void ChunkCache::Close() {
  std::thread idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    corpus_.reset();
    idle = std::move(idle_thread_);
  }
  wake_.notify_all();
  if (idle.joinable()) idle.join();
}

bool ChunkCache::loaded() const {
  std::lock_guard lock(mu_);
  return corpus_ != nullptr;
}

base::Result<std::shared_ptr<const Corpus>> ChunkCache::Load() {
  // Each range of the table is read and indexed on its own thread.
  std::vector<CorpusPart> parts(std::max(1u, options_.build_threads));
  RETURN_IF_ERROR(store_->ScanChunksWithVectors(static_cast<unsigned>(parts.size()),
                                                [&](unsigned part, const storage::ChunkRow& row) {
                                                  parts[part].AddRow(row);
                                                }),
                  "failed to get chunks");
  return JoinParts(std::move(parts));
}

base::Result<std::shared_ptr<const Corpus>> ChunkCache::Get() {
  base::Result<uint64_t> version = store_->ChunkVersion();
  {
    std::lock_guard lock(mu_);
    if (closed_ || !version) {
      // Nothing to compare against: a load that serves this search alone.
    } else if (corpus_ && version_ == *version) {
      last_use_ = std::chrono::steady_clock::now();
      return corpus_;
    }
  }
  if (!version) return Load();
  {
    std::lock_guard lock(mu_);
    if (closed_) return Load();
  }

  std::lock_guard build(build_mu_);
  {
    // Another search may have loaded this version while we waited.
    std::lock_guard lock(mu_);
    if (corpus_ && version_ == *version) {
      last_use_ = std::chrono::steady_clock::now();
      return corpus_;
    }
  }
  // The version was read before the load, so a write committed during the
  // load changes the next Get's version and causes another load.
  ASSIGN_OR_RETURN(std::shared_ptr<const Corpus> corpus, Load());
  std::lock_guard lock(mu_);
  if (closed_) return corpus;
  corpus_ = corpus;
  version_ = *version;
  last_use_ = std::chrono::steady_clock::now();
  if (!idle_thread_.joinable()) idle_thread_ = std::thread([this] { IdleLoop(); });
  wake_.notify_all();
  return corpus;
}

void ChunkCache::IdleLoop() {
  std::unique_lock lock(mu_);
  while (!closed_) {
    if (!corpus_) {
      wake_.wait(lock);
      continue;
    }
    const auto due = last_use_ + options_.idle_release;
    if (std::chrono::steady_clock::now() >= due) {
      // Freed outside the lock: a large corpus takes a while to give back.
      std::shared_ptr<const Corpus> idle = std::move(corpus_);
      lock.unlock();
      idle.reset();
      lock.lock();
      continue;
    }
    wake_.wait_until(lock, due);
  }
}

}  // namespace retrieval::retriever
