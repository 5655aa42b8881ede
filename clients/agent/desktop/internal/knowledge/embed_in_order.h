// Embeds a document's passages with several requests in flight and hands the
// batches back one by one in the order of the passages, so that what is done
// with them (written to the embeddings file, recorded as progress) reads as
// if they had been sent one after another. The passages may still be
// arriving: a batch goes out once it is whole (passage_feed.h), so its
// passages are the same as if they had all been there from the start.
//
// The requests in flight are bounded by slots shared with every other
// document being embedded at the same time: a slot is taken once a batch is
// whole, before it is formed, and given back once its outcome was handed
// over, so the slots bound both the requests an endpoint sees at once and
// the vectors waiting in memory for an earlier batch. A document's batches
// take their slots in order, so the earliest batch not yet handed over
// always holds one and every document moves on however the slots are
// spread; a document waiting for its next batch to be whole holds none.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_EMBED_IN_ORDER_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_EMBED_IN_ORDER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/error/error.h"
#include "base/sync/semaphore.h"
#include "clients/agent/desktop/internal/knowledge/chunker.h"
#include "clients/agent/desktop/internal/knowledge/embedder.h"
#include "clients/agent/desktop/internal/knowledge/passage_feed.h"

namespace desktop::knowledge {

// One batch: the passages [start, end) and what the embedder returned.
struct EmbeddedBatch {
  size_t start = 0;
  size_t end = 0;
  base::Result<std::vector<Vector>> vectors;
};

struct EmbedInOrderOptions {
  // Requests in flight, shared by every caller; `slots_count` is its size,
  // the most requests this call has in flight.
  base::Semaphore* slots = nullptr;
  int slots_count = 1;
  // The embedder of the next batch, read as each batch is formed (it may be
  // replaced meanwhile); null ends the run before that batch.
  std::function<std::shared_ptr<Embedder>()> embedder;
  // The estimate the batches are cut by.
  TokenFunc estimate;
};

// Sends the passages of `feed` from `from` on as consecutive batches (cut by
// NextBatchEnd with the embedder's MaxBatchSize and MaxInputTokens, 100 and
// 30000 when not positive) and calls `take` on the calling thread for each
// batch in order, until the feed is closed and every passage was sent.
// Stops after a batch whose vectors are an error or for which `take` returned
// false; the requests still in flight are then cancelled and their outcomes
// dropped. Also ends when the embedder is removed or `ctx` ends before the
// next batch is sent: the caller sees it by the passages handed over. Every
// thread it starts has ended when it returns.
void EmbedInOrder(const base::Context& ctx, const PassageFeed& feed, size_t from,
                  const EmbedInOrderOptions& options,
                  const std::function<bool(EmbeddedBatch batch)>& take);

}  // namespace desktop::knowledge

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_KNOWLEDGE_EMBED_IN_ORDER_H_
