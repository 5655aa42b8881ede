/*
 * Gathers chunks until the limit or an explicit flush passes them to the channel in one call;
 * flushing an empty batch succeeds without touching the channel.
 */
#include "engine/provider/transport/chunk_batch.h"

namespace engine::provider::transport {

bool ChunkBatch::Add(StreamChunk chunk) {
  pending_.push_back(std::move(chunk));
  return pending_.size() < limit_ || Flush();
}

bool ChunkBatch::Flush() { return pending_.empty() || channel_->SendAll(pending_); }

void ChunkBatch::SendError(base::Error error) {
  StreamChunk chunk;
  chunk.error = std::move(error);
  chunk.done = true;
  Add(std::move(chunk));
  Flush();
}

}  // namespace engine::provider::transport
