/*
 * Runs a search in layers. Search fills in defaults, expands the query through the rewriter and
 * sends each query through SearchSingle, then passes the merged results to the corrective step.
 * SearchSingle ranks by keyword or hybrid search, depending on whether there is an embedder, and
 * lets the reranker reorder a larger pool before the cut to top_k. Hybrid ranking works on
 * positions in a shared corpus and reads chunk contents from the store just for the winners. A
 * failing hook or embedding weakens the results but does not fail the search, while a store or
 * corpus error is returned unless another query found something.
 */
#include "retrieval/retriever/retriever.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <unordered_map>

#include "retrieval/retriever/fusion.h"

namespace retrieval::retriever {
namespace {

constexpr int64_t kDefaultTopK = 5;
constexpr char kMoreDetail[] = " 详细解释";
// Below this many chunks a scan is not worth starting threads for.
constexpr size_t kParallelScanMin = 4096;

// Sums in float over sixteen lanes: the compiler turns the lanes into vector
// registers, and a scan of many vectors runs at the speed of memory. The
// rounding differs from a 64-bit sum by far less than any two rankings'
// meaningful gaps.
double Dot(const float* a, const float* b, size_t n) {
  constexpr size_t kLanes = 16;
  float s[kLanes] = {};
  size_t i = 0;
  // The bound keeps a whole block inside both arrays. With n = 35, two rounds cover elements 0 to
  // 31 and the tail loop adds the last three in double.
  for (; i + kLanes <= n; i += kLanes) {
    for (size_t j = 0; j < kLanes; ++j) s[j] += a[i + j] * b[i + j];
  }
  double total = 0;
  for (float lane : s) total += lane;
  for (; i < n; ++i) total += static_cast<double>(a[i]) * b[i];
  return total;
}

// Each string is compared with the list as it grows, so repeats within `more` are dropped too:
// {"cell"} with {"", "energy", "cell", "energy"} becomes {"cell", "energy"}.
void AppendUniqueStrings(std::vector<std::string>& list, const std::vector<std::string>& more) {
  for (const std::string& s : more) {
    if (s.empty() || std::find(list.begin(), list.end(), s) != list.end()) continue;
    list.push_back(s);
  }
}

// A negative k leaves the results whole; 0 empties them.
void CutTo(std::vector<SearchResult>& results, int64_t k) {
  if (k >= 0 && results.size() > static_cast<size_t>(k)) results.resize(static_cast<size_t>(k));
}

size_t ToSize(int64_t n) {
  if (n <= 0) return 0;
  // This can hold just where size_t is narrower than 64 bits; there the cast below would otherwise
  // drop the high bits.
  if (static_cast<uint64_t>(n) > std::numeric_limits<size_t>::max()) {
    return std::numeric_limits<size_t>::max();
  }
  return static_cast<size_t>(n);
}

}  // namespace

int64_t SaturatingMul(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::numeric_limits<int64_t>::max();
  return out;
}

double CosineSimilarity(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double dot = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double x = a[i], y = b[i];
    dot += x * y;
    aa += x * x;
    bb += y * y;
  }
  // Without this a zero vector would divide 0 by 0 and return NaN, which fails every comparison
  // with a threshold.
  if (aa == 0 || bb == 0) return 0;
  return dot / (std::sqrt(aa) * std::sqrt(bb));
}

// cache_ is built from the member store_, not from the parameter, which has been moved from by
// then; this relies on store_ being declared before cache_. hardware_concurrency may return 0,
// hence the floor of one thread.
Retriever::Retriever(std::shared_ptr<storage::Storage> store,
                     std::shared_ptr<embedder::Embedder> embedder, RetrieverOptions options)
    : store_(std::move(store)),
      embedder_(std::move(embedder)),
      options_(options),
      cache_(store_,
             ChunkCache::Options{
                 .idle_release = options.cache_idle_release,
                 .build_threads = options.scan_threads != 0
                                      ? options.scan_threads
                                      : std::max(1u, std::thread::hardware_concurrency())}) {}

Retriever::~Retriever() = default;

void Retriever::Close() { cache_.Close(); }

void Retriever::SetQueryRewriter(std::shared_ptr<QueryRewriter> r, int64_t limit) {
  query_rewriter_ = std::move(r);
  if (limit > 0) rewrite_query_limit_ = limit;
}

// The defaults are written into this call's own copy of the options, so the corrective step works
// with the same resolved top_k and threshold as the first pass.
base::Result<std::vector<SearchResult>> Retriever::Search(const base::Context& ctx,
                                                          SearchOptions options) {
  if (options.top_k <= 0) options.top_k = kDefaultTopK;
  if (options.threshold == 0) options.threshold = threshold_;
  std::vector<std::string> queries = Queries(ctx, options.query);
  ASSIGN_OR_RETURN(std::vector<SearchResult> results, SearchAcrossQueries(ctx, queries, options));
  return ApplyCorrectiveStrategy(ctx, options, std::move(results));
}

// The original query is always first and a failed rewrite adds nothing, so the list is never
// empty.
std::vector<std::string> Retriever::Queries(const base::Context& ctx, const std::string& query) {
  std::vector<std::string> queries{query};
  if (query_rewriter_) {
    base::Result<std::vector<std::string>> rewrites =
        query_rewriter_->Rewrite(ctx, query, rewrite_query_limit_);
    if (rewrites) AppendUniqueStrings(queries, *rewrites);
  }
  return queries;
}

base::Result<std::vector<SearchResult>> Retriever::SearchAcrossQueries(
    const base::Context& ctx, const std::vector<std::string>& queries,
    const SearchOptions& options) {
  // A single query is taken from options.query, which matches queries[0] because Queries puts the
  // original first.
  if (queries.size() < 2) return SearchSingle(ctx, options);
  // One slot per query, sized before the threads start: each thread writes its own slot and
  // nothing moves, so no lock is needed.
  std::vector<std::optional<base::Result<std::vector<SearchResult>>>> outcomes(queries.size());
  {
    // The jthreads join when this vector goes out of scope, so the closing brace waits for all
    // searches. Reading outcomes inside the block would race with them.
    std::vector<std::jthread> tasks;
    tasks.reserve(queries.size());
    for (size_t i = 0; i < queries.size(); ++i) {
      // i is copied because the loop goes on changing it; the rest can be captured by reference
      // since the threads end before this function returns.
      tasks.emplace_back([&, i] {
        SearchOptions own = options;
        own.query = queries[i];
        outcomes[i] = SearchSingle(ctx, own);
      });
    }
  }
  std::vector<SearchResult> all;
  const base::Error* first_error = nullptr;
  for (auto& outcome : outcomes) {
    if (!outcome->has_value()) {
      if (first_error == nullptr) first_error = &outcome->error();
      continue;
    }
    for (SearchResult& r : **outcome) all.push_back(std::move(r));
  }
  // An error counts only when no query found anything. If one query fails and another returns two
  // chunks, the caller gets the two chunks and the error is dropped.
  if (all.empty() && first_error != nullptr) return base::Fail(*first_error);
  return DedupeAndSortResults(std::move(all), options.top_k);
}

base::Result<std::vector<SearchResult>> Retriever::SearchSingle(const base::Context& ctx,
                                                                const SearchOptions& options) {
  int64_t fetch = options.top_k;
  // A reranker can promote results from below the cut, so it is given three times as many: top_k =
  // 5 fetches 15. Saturation keeps a huge top_k from wrapping to a negative count.
  if (reranker_) fetch = std::max(SaturatingMul(options.top_k, 3), options.top_k);
  ASSIGN_OR_RETURN(std::vector<SearchResult> results,
                   embedder_ ? HybridSearch(ctx, options, fetch) : KeywordSearch(options, fetch));
  if (reranker_ && !results.empty()) {
    // The reranker gets a copy, so if it fails the original order is still here to be cut.
    base::Result<std::vector<SearchResult>> reranked =
        reranker_->Rerank(ctx, options.query, results);
    if (reranked) results = std::move(*reranked);
  }
  CutTo(results, options.top_k);
  return results;
}

// The index is built anew from the candidates, so the BM25 statistics are theirs and not the whole
// store's. Without a document the store is asked for ten times k and at least 50 (k = 3 asks for
// 50, k = 20 for 200); with one, all its chunks are ranked.
base::Result<std::vector<SearchResult>> Retriever::KeywordSearch(const SearchOptions& options,
                                                                 int64_t k) {
  ASSIGN_OR_RETURN(
      std::vector<storage::Chunk> candidates,
      options.document_id.empty()
          ? store_->SearchByKeyword(options.query, std::max<int64_t>(SaturatingMul(k, 10), 50))
          : store_->GetChunksByDocument(options.document_id),
      "keyword search failed");
  return BuildBM25Index(std::move(candidates)).Search(options.query, k);
}

std::vector<Scored> Retriever::VectorRanking(const Corpus& corpus,
                                             const std::vector<uint32_t>* subset,
                                             const std::vector<float>& query, double threshold,
                                             size_t c) const {
  const size_t n = subset != nullptr ? subset->size() : corpus.size();
  double qq = 0;
  for (float x : query) qq += static_cast<double>(x) * x;
  const double query_norm = std::sqrt(qq);

  auto scan = [&](size_t from, size_t to, std::vector<Scored>& out) {
    for (size_t j = from; j < to; ++j) {
      // j counts through the subset, i is the position in the corpus; results carry i, so they can
      // be compared with those of the keyword ranking.
      const uint32_t i = subset != nullptr ? (*subset)[j] : static_cast<uint32_t>(j);
      // Dot reads query.size() floats from the stored vector, so a shorter one must be skipped
      // before the call.
      if (corpus.lengths[i] != query.size() || query.empty()) continue;
      const double norm = corpus.norms[i];
      double similarity = 0;
      // A vector without magnitude scores 0 instead of dividing by zero, and is then kept only if
      // the threshold is 0 or less.
      if (qq != 0 && norm != 0) {
        similarity = Dot(query.data(), corpus.vectors[i], query.size()) / (query_norm * norm);
      }
      if (similarity >= threshold) out.push_back({i, similarity});
    }
  };

  std::vector<Scored> kept;
  unsigned threads = options_.scan_threads != 0 ? options_.scan_threads
                                                : std::max(1u, std::thread::hardware_concurrency());
  if (n < kParallelScanMin || threads <= 1) {
    scan(0, n, kept);
  } else {
    std::vector<std::vector<Scored>> parts(threads);
    {
      std::vector<std::jthread> workers;
      // Rounded up so that no chunk is left over: 4097 chunks on 4 threads give a step of 1025 and
      // a last range of 1022. The clamps below keep the ranges within n.
      const size_t step = (n + threads - 1) / threads;
      for (unsigned t = 0; t < threads; ++t) {
        const size_t from = std::min(n, t * step), to = std::min(n, from + step);
        workers.emplace_back([&, t, from, to] { scan(from, to, parts[t]); });
      }
    }
    // Joining the parts in thread order gives TopScored the same sequence a single scan would have
    // produced.
    for (auto& part : parts) kept.insert(kept.end(), part.begin(), part.end());
  }
  TopScored(kept, c);
  return kept;
}

base::Result<std::vector<SearchResult>> Retriever::HybridSearch(const base::Context& ctx,
                                                                const SearchOptions& options,
                                                                int64_t k) {
  // Holding this pointer keeps the corpus alive for the whole search, even if the cache lets go of
  // it meanwhile; `subset` points into it.
  ASSIGN_OR_RETURN(std::shared_ptr<const Corpus> corpus, cache_.Get());
  if (corpus->size() == 0 || k <= 0) return std::vector<SearchResult>();

  const std::vector<uint32_t>* subset = nullptr;
  if (!options.document_id.empty()) {
    auto it = corpus->by_document.find(options.document_id);
    if (it == corpus->by_document.end() || it->second.empty()) {
      return std::vector<SearchResult>();
    }
    subset = &it->second;
  }
  // With a document named, the keyword ranking's statistics are those of
  // its chunks.
  auto by_keyword = [&](size_t limit) {
    if (subset == nullptr) return corpus->bm25.Top(options.query, limit);
    std::vector<Scored> top = corpus->bm25.Top(options.query, limit, *subset);
    // The restricted ranking numbers chunks by their place in the subset. With subset {4, 9},
    // index 1 becomes corpus position 9, the numbering the vector ranking uses; without this the
    // fusion would add up scores of different chunks.
    for (Scored& s : top) s.index = (*subset)[s.index];
    return top;
  };

  // Embedding comes after the checks above, so an empty corpus or an unknown document costs no
  // call to the embedder.
  base::Result<std::vector<embedder::Vector>> embedded =
      embedder_->Embed(ctx, std::vector<std::string>{options.query});
  if (!embedded || embedded->empty() || embedded->front().empty()) {
    // The query cannot be embedded: the keyword ranking alone.
    return ReadResults(*corpus, by_keyword(ToSize(k)));
  }

  // Both rankings go deeper than k because a chunk placed modestly in both can beat one that leads
  // in a single list. k = 1 takes 20 candidates, k = 5 takes 50.
  const size_t candidates = ToSize(std::max<int64_t>(SaturatingMul(k, 10), 20));
  std::vector<Scored> by_vector =
      VectorRanking(*corpus, subset, embedded->front(), options.threshold, candidates);
  std::vector<Scored> keyword = by_keyword(candidates);

  // Reciprocal-rank fusion over chunk positions (a chunk id names one row).
  std::vector<Scored> fused;
  std::unordered_map<uint32_t, size_t> slot;
  auto add = [&](uint32_t chunk, size_t rank) {
    auto [it, inserted] = slot.try_emplace(chunk, fused.size());
    if (inserted) fused.push_back({chunk, 0.0});
    // Ranks start at 0, so a first place is worth 1/61. First in one list alone gives about
    // 0.0164, second in both gives 2/62, about 0.0323, and wins.
    fused[it->second].score += 1.0 / (61.0 + static_cast<double>(rank));
  };
  for (size_t r = 0; r < by_vector.size(); ++r) add(by_vector[r].index, r);
  for (size_t r = 0; r < keyword.size(); ++r) add(keyword[r].index, r);
  SortScored(fused);
  if (fused.size() > ToSize(k)) fused.resize(ToSize(k));
  return ReadResults(*corpus, fused);
}

base::Result<std::vector<SearchResult>> Retriever::ReadResults(const Corpus& corpus,
                                                               const std::vector<Scored>& ranked) {
  std::vector<std::string_view> ids;
  ids.reserve(ranked.size());
  for (const Scored& s : ranked) ids.push_back(corpus.ids[s.index]);
  ASSIGN_OR_RETURN(std::vector<std::optional<storage::Chunk>> chunks, store_->GetChunksById(ids),
                   "failed to get chunks");
  std::vector<SearchResult> out;
  out.reserve(ranked.size());
  for (size_t i = 0; i < ranked.size(); ++i) {
    // The store's answers are matched to the ranking by position. Removed chunks are not replaced
    // by lower-ranked ones, so fewer than k results can come back.
    if (chunks[i]) out.push_back({std::move(*chunks[i]), ranked[i].score});
  }
  return out;
}

// Adds to the results at most once: the outcome is not judged again, so there is no loop. A
// missing or failing hook leaves the first results as they were.
std::vector<SearchResult> Retriever::ApplyCorrectiveStrategy(const base::Context& ctx,
                                                             const SearchOptions& options,
                                                             std::vector<SearchResult> results) {
  if (!qa_evaluator_) return results;
  base::Result<RetrievalQuality> quality = qa_evaluator_->Evaluate(ctx, options.query, results);
  if (!quality) return results;
  if (*quality == kQualityLow) {
    if (!web_searcher_) return results;
    base::Result<std::vector<SearchResult>> web =
        web_searcher_->Search(ctx, options.query, options.top_k);
    if (!web) return results;
    // Web results keep the scores their searcher gave them and compete directly with BM25 or fused
    // scores, so the searcher's scale decides where they land.
    for (SearchResult& r : *web) results.push_back(std::move(r));
    return DedupeAndSortResults(std::move(results), options.top_k);
  }
  if (*quality == kQualityUncertain) {
    std::vector<std::string> queries = Queries(ctx, options.query);
    // With no rewrite to try, the same search would merely be repeated, so a more detailed variant
    // is added: "cell" is run again beside "cell 详细解释".
    if (queries.size() == 1) queries.push_back(options.query + kMoreDetail);
    base::Result<std::vector<SearchResult>> more = SearchAcrossQueries(ctx, queries, options);
    if (!more) return results;
    for (SearchResult& r : *more) results.push_back(std::move(r));
    return DedupeAndSortResults(std::move(results), options.top_k);
  }
  return results;
}

}  // namespace retrieval::retriever
