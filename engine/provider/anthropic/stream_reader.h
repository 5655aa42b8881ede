// The task that reads one streamed reply and sends its chunks: it owns the
// reply body and the sending side of the channel, and closes both when done.
#ifndef ENGINE_PROVIDER_ANTHROPIC_STREAM_READER_H_
#define ENGINE_PROVIDER_ANTHROPIC_STREAM_READER_H_

#include <chrono>
#include <memory>

#include "base/http/client.h"
#include "engine/provider/anthropic/stream_decoder.h"
#include "engine/provider/provider.h"

namespace engine::provider::anthropic {

struct StreamLimits {
  // A stream with no non-empty line for this long fails with the idle error;
  // the wait inside a read counts, so a silent server cannot hold the reader.
  std::chrono::milliseconds idle_timeout{120'000};
  StreamDecoder::Limits decoder;
};

// Reads `body` and sends every chunk on `channel`, ending with one chunk that
// has `done` set, then closes the body and the channel. A body that ends
// before "message_stop" ends with an unexpected-end error (retryable) and its
// open tool-use blocks are not sent: their input may be cut off.
void ReadStream(std::unique_ptr<base::http::ResponseStream> body, const ChunkStream& channel,
                const StreamLimits& limits);

}  // namespace engine::provider::anthropic

#endif  // ENGINE_PROVIDER_ANTHROPIC_STREAM_READER_H_
