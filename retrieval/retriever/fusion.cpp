/*
 * Merges ranked result lists by giving each key one slot in an output vector, with a hash map from
 * key to slot. Fusion adds up rank-based shares per chunk id and ignores the incoming scores, so
 * lists on different scales can be combined. Deduplication compares the scores themselves and
 * keeps the best record per key. Both finish with the same stable sort.
 */
#include "retrieval/retriever/fusion.h"

#include <fmt/core.h>

#include <algorithm>
#include <unordered_map>

namespace retrieval::retriever {
namespace {

void SortByScore(std::vector<storage::SearchResult>& results) {
  // Stability makes ties predictable: equal scores stay in the order their keys were first seen.
  std::stable_sort(results.begin(), results.end(),
                   [](const storage::SearchResult& a, const storage::SearchResult& b) {
                     return a.score > b.score;
                   });
}

}  // namespace

std::vector<storage::SearchResult> ReciprocalRankFusion(
    const std::vector<storage::SearchResult>& vector_results,
    const std::vector<storage::SearchResult>& keyword_results) {
  std::vector<storage::SearchResult> fused;
  std::unordered_map<std::string, size_t> slot;
  for (const auto* list : {&vector_results, &keyword_results}) {
    for (size_t i = 0; i < list->size(); ++i) {
      const storage::SearchResult& r = (*list)[i];
      // fused.size() is the index the push below will fill. Indexes stay valid when the vector
      // grows, where pointers would not.
      auto [it, inserted] = slot.try_emplace(r.chunk.id, fused.size());
      if (inserted) fused.push_back({r.chunk, 0.0});
      fused[it->second].score += 1.0 / (61.0 + static_cast<double>(i));
    }
  }
  SortByScore(fused);
  return fused;
}

uint64_t HashString64(std::string_view text) {
  uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

std::string ResultKey(const storage::SearchResult& result) {
  if (!result.chunk.id.empty()) return result.chunk.id;
  return fmt::format("{}|{:x}", result.chunk.document_id, HashString64(result.chunk.text));
}

std::vector<storage::SearchResult> DedupeAndSortResults(std::vector<storage::SearchResult> results,
                                                        int64_t k) {
  std::vector<storage::SearchResult> kept;
  std::unordered_map<std::string, size_t> slot;
  for (storage::SearchResult& r : results) {
    auto [it, inserted] = slot.try_emplace(ResultKey(r), kept.size());
    if (inserted) {
      kept.push_back(std::move(r));
    } else if (r.score > kept[it->second].score) {
      // The better record takes over the old slot, so the key keeps its first-seen place among
      // ties.
      kept[it->second] = std::move(r);
    }
  }
  SortByScore(kept);
  if (k > 0 && kept.size() > static_cast<size_t>(k)) kept.resize(static_cast<size_t>(k));
  return kept;
}

}  // namespace retrieval::retriever
