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

}  // namespace

storage::Chunk Corpus::ChunkWithVector(uint32_t i) const {
  const CorpusChunk& c = chunks[i];
  return storage::Chunk{.id = std::string(c.id),
                        .document_id = std::string(c.document_id),
                        .text = std::string(c.text),
                        .index = c.index,
                        .page = c.page,
                        .section = std::string(c.section),
                        .embedding = std::vector<float>(vectors[i], vectors[i] + lengths[i]),
                        .created_at = c.created_at};
}

// A corpus holds hundreds of megabytes: blocks start at huge-page size.
CorpusPart::CorpusPart()
    : corpus_{.bm25 = BM25Stats(base::Arena::kHugePage)},
      strings_(base::Arena::kHugePage),
      vectors_(base::Arena::kHugePage) {}

void CorpusPart::Finish(CorpusChunk chunk, const float* vector, size_t n) {
  corpus_.vectors.push_back(vector);
  corpus_.lengths.push_back(static_cast<uint32_t>(n));
  corpus_.norms.push_back(Norm(vector, n));
  corpus_.bm25.Add(chunk.text);
  corpus_.chunks.push_back(chunk);
}

void CorpusPart::AddRow(const storage::ChunkRow& row) {
  // A stored form that is not whole components reads as no vector.
  const size_t n = row.vector_bytes.size() % 4 == 0 ? row.vector_bytes.size() / 4 : 0;
  auto* vector = static_cast<float*>(vectors_.Allocate(n * sizeof(float), 64));
  storage::DecodeFloat32s(row.vector_bytes.substr(0, n * 4), vector);
  Finish({.id = strings_.Copy(row.id),
          .document_id = strings_.Copy(row.document_id),
          .text = strings_.Copy(row.text),
          .section = strings_.Copy(row.section),
          .index = row.index,
          .page = row.page,
          .created_at = row.created_at},
         vector, n);
}

void CorpusPart::Add(const storage::Chunk& chunk) {
  const size_t n = chunk.embedding.size();
  auto* vector = static_cast<float*>(vectors_.Allocate(n * sizeof(float), 64));
  std::copy(chunk.embedding.begin(), chunk.embedding.end(), vector);
  Finish({.id = strings_.Copy(chunk.id),
          .document_id = strings_.Copy(chunk.document_id),
          .text = strings_.Copy(chunk.text),
          .section = strings_.Copy(chunk.section),
          .index = chunk.index,
          .page = chunk.page,
          .created_at = chunk.created_at},
         vector, n);
}

std::shared_ptr<const Corpus> JoinParts(std::vector<CorpusPart> parts) {
  auto corpus = std::make_shared<Corpus>();
  size_t chunks = 0;
  for (const CorpusPart& part : parts) chunks += part.corpus_.chunks.size();
  corpus->chunks.reserve(chunks);
  corpus->vectors.reserve(chunks);
  corpus->lengths.reserve(chunks);
  corpus->norms.reserve(chunks);
  corpus->arenas.reserve(parts.size() * 2);
  std::vector<BM25Stats> stats;
  stats.reserve(parts.size());
  for (CorpusPart& part : parts) {
    Corpus& from = part.corpus_;
    corpus->chunks.insert(corpus->chunks.end(), from.chunks.begin(), from.chunks.end());
    corpus->vectors.insert(corpus->vectors.end(), from.vectors.begin(), from.vectors.end());
    corpus->lengths.insert(corpus->lengths.end(), from.lengths.begin(), from.lengths.end());
    corpus->norms.insert(corpus->norms.end(), from.norms.begin(), from.norms.end());
    stats.push_back(std::move(from.bm25));
    corpus->arenas.push_back(std::move(part.strings_));
    corpus->arenas.push_back(std::move(part.vectors_));
    from = Corpus();
  }
  corpus->bm25 = BM25Stats::Concatenate(std::move(stats));
  for (size_t i = 0; i < corpus->chunks.size(); ++i) {
    corpus->by_document[corpus->chunks[i].document_id].push_back(static_cast<uint32_t>(i));
  }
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
