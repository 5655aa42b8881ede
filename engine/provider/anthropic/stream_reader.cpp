/*
 * Pulls a reply body piece by piece through a StreamDecoder and hands the chunks to a channel in
 * batches, until the stream ends, fails, falls idle or loses its consumer. Each way out of the
 * loop is a break, so the body and the channel are both closed at the end.
 */
#include "engine/provider/anthropic/stream_reader.h"

#include "engine/provider/log.h"
#include "engine/provider/transport/chunk_batch.h"
#include "engine/provider/transport/stream_wait.h"

namespace engine::provider::anthropic {
namespace {

using Clock = std::chrono::steady_clock;
using Piece = base::http::ResponseStream::Piece;

}  // namespace

void ReadStream(std::unique_ptr<base::http::ResponseStream> body, const ChunkStream& channel,
                const StreamLimits& limits) {
  transport::ChunkBatch batch(channel);

  // The callback holds `batch` by reference, so the batch must outlive the decoder.
  StreamDecoder decoder([&](StreamChunk chunk) { return batch.Add(std::move(chunk)); },
                        limits.decoder);
  Clock::time_point last_line = Clock::now();
  while (true) {
    Clock::time_point now = Clock::now();
    // Measured from the last non-empty line, not the last byte, so bytes that never complete a
    // line do not put off the timeout.
    Clock::time_point idle_deadline = last_line + limits.idle_timeout;
    if (now >= idle_deadline) {
      batch.SendError(transport::IdleTimeoutError(limits.idle_timeout));
      break;
    }
    auto piece = body->Read(transport::ReadWait(idle_deadline - now));
    if (!piece) {
      batch.SendError(transport::ReadError(std::move(piece).error()));
      break;
    }
    // Not a timeout in itself: the check at the top of the loop decides that.
    if (piece->kind == Piece::Kind::kWaitExpired) continue;

    const bool at_end = piece->kind == Piece::Kind::kEnd;
    const uint64_t seen = decoder.lines_seen();
    auto outcome = at_end ? decoder.Finish() : decoder.Feed(piece->data);
    if (decoder.lines_seen() != seen) last_line = Clock::now();
    // The chunks of this piece go over together; a consumer that is gone
    // ends the read.
    if (!batch.Flush()) break;
    // Handled after the flush, so chunks decoded before the failure reach the consumer ahead of
    // the error.
    if (!outcome) {
      batch.SendError(transport::ReadError(std::move(outcome).error()));
      break;
    }
    if (*outcome != StreamDecoder::Outcome::kContinue) break;
    if (at_end) {
      // The body ended before "message_stop": the reply is incomplete, and
      // a tool-use block still open may hold cut-off arguments.
      LogDebugf("Anthropic stream ended before message_stop");
      batch.SendError(
          transport::ReadError(base::Error("unexpected EOF", base::ErrorKind::kUnexpectedEof)));
      break;
    }
  }
  body->Close();
  channel->Close();
}

}  // namespace engine::provider::anthropic
