// The task that reads one streamed reply and sends its chunks: it owns the
// reply body and the sending side of the channel, and closes both when done.
#ifndef ENGINE_PROVIDER_OPENAI_STREAM_READER_H_
#define ENGINE_PROVIDER_OPENAI_STREAM_READER_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "base/http/client.h"
#include "engine/provider/provider.h"

namespace engine::provider::openai {

struct StreamLimits {
  // A stream with no complete line for this long fails with the idle error.
  std::chrono::milliseconds idle_timeout{120'000};
  // Once a finish reason has come, a silence this long ends the stream normally.
  std::chrono::milliseconds finish_grace{2'000};
  // Longest line accepted; a longer one fails the stream.
  size_t max_line_bytes = size_t{16} << 20;
};

// Reads `body` to its end and sends every chunk on `channel`, then the final
// chunk (done, with the finish reason or an error), then closes the body and
// the channel. A body that ends without a finish reason and without "[DONE]"
// ends with an unexpected-end error.
void ReadStream(std::unique_ptr<base::http::ResponseStream> body, const ChunkStream& channel,
                const StreamLimits& limits);

}  // namespace engine::provider::openai

#endif  // ENGINE_PROVIDER_OPENAI_STREAM_READER_H_
