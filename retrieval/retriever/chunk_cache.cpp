#include "retrieval/retriever/chunk_cache.h"

#include <cmath>

namespace retrieval::retriever {

storage::Chunk Corpus::ChunkWithVector(uint32_t i) const {
  storage::Chunk c = chunks[i];
  const float* begin = vectors.data() + offsets[i];
  c.embedding.assign(begin, begin + lengths[i]);
  return c;
}

std::shared_ptr<const Corpus> BuildCorpus(std::vector<storage::Chunk> chunks, unsigned threads) {
  auto corpus = std::make_shared<Corpus>();
  size_t total = 0;
  for (const storage::Chunk& c : chunks) total += c.embedding.size();
  corpus->vectors.reserve(total);
  corpus->offsets.reserve(chunks.size());
  corpus->lengths.reserve(chunks.size());
  corpus->norms.reserve(chunks.size());
  for (size_t i = 0; i < chunks.size(); ++i) {
    storage::Chunk& c = chunks[i];
    corpus->offsets.push_back(corpus->vectors.size());
    corpus->lengths.push_back(static_cast<uint32_t>(c.embedding.size()));
    double squares = 0;
    for (float x : c.embedding) squares += static_cast<double>(x) * static_cast<double>(x);
    corpus->norms.push_back(std::sqrt(squares));
    corpus->vectors.insert(corpus->vectors.end(), c.embedding.begin(), c.embedding.end());
    corpus->by_document[c.document_id].push_back(static_cast<uint32_t>(i));
  }
  // Freed together once copied: freeing them one by one while the index
  // below allocates leaves the allocator sorting through their holes.
  for (storage::Chunk& c : chunks) std::vector<float>().swap(c.embedding);
  std::vector<std::string_view> texts;
  texts.reserve(chunks.size());
  for (const storage::Chunk& c : chunks) texts.push_back(c.text);
  corpus->bm25.AddAll(texts, threads);
  corpus->chunks = std::move(chunks);
  return corpus;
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
  ASSIGN_OR_RETURN(std::vector<storage::Chunk> chunks, store_->GetAllChunks(),
                   "failed to get chunks");
  return BuildCorpus(std::move(chunks), options_.build_threads);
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
