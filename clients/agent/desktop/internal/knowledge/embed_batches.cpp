/*
 * Grows a batch greedily from its start until the count or the budget stops it.
 */
#include "clients/agent/desktop/internal/knowledge/embed_batches.h"

namespace desktop::knowledge {

size_t NextBatchEnd(std::span<const std::string> texts, size_t start, int64_t max_batch,
                    int64_t budget, const TokenFunc& estimate) {
  int64_t sum = estimate(texts[start]);
  size_t end = start + 1;
  while (end < texts.size() && static_cast<int64_t>(end - start) < max_batch) {
    int64_t next = estimate(texts[end]);
    // Tested before adding, so a sum equal to the budget still fits.
    if (sum + next > budget) break;
    sum += next;
    ++end;
  }
  return end;
}

}  // namespace desktop::knowledge
