// How passages are grouped into embedding requests, by count and by an
// estimated-token budget. The embeddings client and the import pipeline use
// the same rule, so each batch the pipeline forms is exactly one request.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_EMBED_BATCHES_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_EMBED_BATCHES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "clients/agent/desktop/internal/knowledge/chunker.h"

namespace desktop::knowledge {

// The end (one past the last text) of the batch that begins at `start`
// (< texts.size()). The batch always takes texts[start], even when its
// estimate alone exceeds `budget`; it then takes each following text while
// it would hold at most `max_batch` texts and the sum of the estimates of
// all its texts stays at or below `budget`.
size_t NextBatchEnd(std::span<const std::string> texts, size_t start, int64_t max_batch,
                    int64_t budget, const TokenFunc& estimate);

}  // namespace desktop::knowledge

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_EMBED_BATCHES_H_
