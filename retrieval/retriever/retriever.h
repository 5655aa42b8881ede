// Search over the chunks of the retrieval store.
//
// Without an embedder a retriever is in keyword mode: the chunks containing
// the whole query text (or every chunk of one document) are ranked by BM25.
// With one it is in hybrid mode: every chunk that has a vector is ranked by
// cosine similarity to the query's vector and by BM25, and the two rankings
// are fused by reciprocal rank; when the query cannot be embedded, the BM25
// ranking alone is returned. Optional hooks rerank, judge, rewrite and add
// web results.
//
// Hybrid search keeps its corpus (see ChunkCache) between searches and scans
// the vectors on several threads. Searches may run concurrently; the hooks
// and settings are set before the first search and not changed afterwards.
#ifndef RETRIEVAL_RETRIEVER_RETRIEVER_H_
#define RETRIEVAL_RETRIEVER_RETRIEVER_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "retrieval/embedder/embedder.h"
#include "retrieval/retriever/bm25.h"
#include "retrieval/retriever/chunk_cache.h"
#include "retrieval/retriever/hooks.h"
#include "retrieval/storage/storage.h"

namespace retrieval::retriever {

struct SearchOptions {
  std::string query;
  int64_t top_k = 0;        // results wanted; 0 or less means 5
  double threshold = 0;     // least cosine similarity; 0 means the retriever's
  std::string document_id;  // restrict to one document; empty: all
};

struct RetrieverOptions {
  // How long hybrid search keeps its corpus without a search.
  std::chrono::milliseconds cache_idle_release{std::chrono::minutes(10)};
  // Threads scanning the vectors; 0: one per processor.
  unsigned scan_threads = 0;
};

class Retriever {
 public:
  // `embedder` may be null (keyword mode).
  Retriever(std::shared_ptr<storage::Storage> store, std::shared_ptr<embedder::Embedder> embedder,
            RetrieverOptions options = {});
  ~Retriever();
  Retriever(const Retriever&) = delete;
  Retriever& operator=(const Retriever&) = delete;

  void SetThreshold(double threshold) { threshold_ = threshold; }
  void SetReranker(std::shared_ptr<Reranker> r) { reranker_ = std::move(r); }
  void SetQAEvaluator(std::shared_ptr<QAEvaluator> e) { qa_evaluator_ = std::move(e); }
  void SetWebSearcher(std::shared_ptr<WebSearcher> w) { web_searcher_ = std::move(w); }
  // The limit is replaced only when above 0.
  void SetQueryRewriter(std::shared_ptr<QueryRewriter> r, int64_t limit);

  // Best first. Scores are BM25 in keyword mode and in the hybrid fallback,
  // fused reciprocal-rank scores in hybrid mode.
  base::Result<std::vector<SearchResult>> Search(const base::Context& ctx, SearchOptions options);

  // Releases the hybrid corpus; searches still work, loading per search.
  void Close();

  bool hybrid() const { return embedder_ != nullptr; }
  double threshold() const { return threshold_; }
  int64_t rewrite_query_limit() const { return rewrite_query_limit_; }
  // True while the hybrid corpus is kept.
  bool cache_loaded() const { return cache_.loaded(); }

 private:
  std::vector<std::string> Queries(const base::Context& ctx, const std::string& query);
  base::Result<std::vector<SearchResult>> SearchAcrossQueries(
      const base::Context& ctx, const std::vector<std::string>& queries,
      const SearchOptions& options);
  base::Result<std::vector<SearchResult>> SearchSingle(const base::Context& ctx,
                                                       const SearchOptions& options);
  base::Result<std::vector<SearchResult>> KeywordSearch(const SearchOptions& options, int64_t k);
  base::Result<std::vector<SearchResult>> HybridSearch(const base::Context& ctx,
                                                       const SearchOptions& options, int64_t k);
  // The chunks (of `subset`, or all when null) whose vector has the query's
  // length and a similarity of at least `threshold`, best first, at most c.
  std::vector<Scored> VectorRanking(const Corpus& corpus, const std::vector<uint32_t>* subset,
                                    const std::vector<float>& query, double threshold,
                                    size_t c) const;
  // The chunks of `ranked` as the store has them now, with their scores; a
  // chunk removed since the corpus was loaded is left out.
  base::Result<std::vector<SearchResult>> ReadResults(const Corpus& corpus,
                                                      const std::vector<Scored>& ranked);
  std::vector<SearchResult> ApplyCorrectiveStrategy(const base::Context& ctx,
                                                    const SearchOptions& options,
                                                    std::vector<SearchResult> results);

  const std::shared_ptr<storage::Storage> store_;
  const std::shared_ptr<embedder::Embedder> embedder_;
  const RetrieverOptions options_;
  std::shared_ptr<Reranker> reranker_;
  std::shared_ptr<QAEvaluator> qa_evaluator_;
  std::shared_ptr<WebSearcher> web_searcher_;
  std::shared_ptr<QueryRewriter> query_rewriter_;
  int64_t rewrite_query_limit_ = 3;
  double threshold_ = 0.5;
  ChunkCache cache_;
};

// Cosine similarity with 64-bit sums; 0 when the lengths differ, are 0, or a
// vector has no magnitude.
double CosineSimilarity(const std::vector<float>& a, const std::vector<float>& b);

// a * b, or the largest int64_t when that overflows (a, b >= 0).
int64_t SaturatingMul(int64_t a, int64_t b);

}  // namespace retrieval::retriever

#endif  // RETRIEVAL_RETRIEVER_RETRIEVER_H_
