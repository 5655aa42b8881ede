// The optional stages a search can be extended with: reordering, a judgement
// of the results with corrective searches, web results and query rewrites.
// The program installs none; the retriever honours them all the same.
#ifndef RETRIEVAL_RETRIEVER_HOOKS_H_
#define RETRIEVAL_RETRIEVER_HOOKS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "retrieval/storage/records.h"

namespace retrieval::retriever {

using storage::SearchResult;

// A judgement of a search's results; "LOW" and "UNCERTAIN" are acted on.
using RetrievalQuality = std::string;
inline constexpr char kQualityLow[] = "LOW";
inline constexpr char kQualityUncertain[] = "UNCERTAIN";

class Reranker {
 public:
  virtual ~Reranker() = default;
  virtual base::Result<std::vector<SearchResult>> Rerank(const base::Context& ctx,
                                                         std::string_view query,
                                                         std::vector<SearchResult> results) = 0;
};

class QAEvaluator {
 public:
  virtual ~QAEvaluator() = default;
  virtual base::Result<RetrievalQuality> Evaluate(const base::Context& ctx, std::string_view query,
                                                  const std::vector<SearchResult>& results) = 0;
};

class WebSearcher {
 public:
  virtual ~WebSearcher() = default;
  virtual base::Result<std::vector<SearchResult>> Search(const base::Context& ctx,
                                                         std::string_view query, int64_t count) = 0;
};

class QueryRewriter {
 public:
  virtual ~QueryRewriter() = default;
  virtual base::Result<std::vector<std::string>> Rewrite(const base::Context& ctx,
                                                         std::string_view query, int64_t limit) = 0;
};

}  // namespace retrieval::retriever

#endif  // RETRIEVAL_RETRIEVER_HOOKS_H_
