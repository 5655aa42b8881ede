// The chunks a stream reader decodes from one piece of a reply, handed to
// the consumer together: one wake-up of the consumer for all of them, where
// a send per chunk woke it once per delta. The reader adds chunks as it
// decodes them and flushes after each piece it read; a batch that reaches
// the channel's bound flushes itself, so the reader never runs further ahead
// of its consumer than the channel allows.
#ifndef ENGINE_PROVIDER_TRANSPORT_CHUNK_BATCH_H_
#define ENGINE_PROVIDER_TRANSPORT_CHUNK_BATCH_H_

#include <cstddef>
#include <vector>

#include "base/error/error.h"
#include "engine/provider/provider.h"

namespace engine::provider::transport {

class ChunkBatch {
 public:
  explicit ChunkBatch(ChunkStream channel, size_t limit = kStreamBufferChunks)
      : channel_(std::move(channel)), limit_(limit) {}
  ChunkBatch(const ChunkBatch&) = delete;
  ChunkBatch& operator=(const ChunkBatch&) = delete;

  // False when the consumer is gone.
  bool Add(StreamChunk chunk);
  // Hands over what was added; false when the consumer is gone.
  bool Flush();
  // Adds the last chunk of a failed stream, done with `error`, and hands
  // everything over.
  void SendError(base::Error error);

 private:
  ChunkStream channel_;
  size_t limit_;
  std::vector<StreamChunk> pending_;
};

}  // namespace engine::provider::transport

#endif  // ENGINE_PROVIDER_TRANSPORT_CHUNK_BATCH_H_
