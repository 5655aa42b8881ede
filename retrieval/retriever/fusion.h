// Combining ranked lists: reciprocal-rank fusion of the vector and keyword
// rankings, and the merge of several searches' results.
#ifndef RETRIEVAL_RETRIEVER_FUSION_H_
#define RETRIEVAL_RETRIEVER_FUSION_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/storage/records.h"

namespace retrieval::retriever {

// The chunk at position i (from 0) of either list adds 1 / (61 + i) to its
// chunk id's score. Every id of either list appears once, best first; the
// record comes from the vector list when it holds the id.
std::vector<storage::SearchResult> ReciprocalRankFusion(
    const std::vector<storage::SearchResult>& vector_results,
    const std::vector<storage::SearchResult>& keyword_results);

// 64-bit FNV-1a of the bytes of `text`.
uint64_t HashString64(std::string_view text);

// The merge key of a result: its chunk id, or for a chunk without one the
// document id, "|" and the text's hash in lower-case hexadecimal.
std::string ResultKey(const storage::SearchResult& result);

// One result per key (the highest score; the first on equal scores), best
// first, cut to k when k is above 0.
std::vector<storage::SearchResult> DedupeAndSortResults(std::vector<storage::SearchResult> results,
                                                        int64_t k);

}  // namespace retrieval::retriever

#endif  // RETRIEVAL_RETRIEVER_FUSION_H_
