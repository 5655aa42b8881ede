/*
 * Pulls pieces of the reply body, cuts them into lines and feeds those to a StreamParser, whose
 * chunks collect in a batch that is flushed once per piece. Two deadlines run from the last
 * complete line: the idle one ends the stream with an error, and the grace one, active after a
 * finish reason, ends it normally. Each way out of the loop leads to the two Close calls at the
 * end.
 */
#include "engine/provider/openai/stream_reader.h"

#include "base/sse/line_splitter.h"
#include "engine/provider/log.h"
#include "engine/provider/openai/stream_parser.h"
#include "engine/provider/transport/chunk_batch.h"
#include "engine/provider/transport/stream_wait.h"

namespace engine::provider::openai {
namespace {

using Clock = std::chrono::steady_clock;
using Piece = base::http::ResponseStream::Piece;

}  // namespace

void ReadStream(std::unique_ptr<base::http::ResponseStream> body, const ChunkStream& channel,
                const StreamLimits& limits) {
  transport::ChunkBatch batch(channel);
  auto send = [&](StreamChunk chunk) { return batch.Add(std::move(chunk)); };

  StreamParser parser(send);
  base::sse::LineSplitter lines(base::sse::LineEnding::kLf, limits.max_line_bytes);
  Clock::time_point last_line = Clock::now();
  bool stopped = false;  // the consumer is gone, or the last chunk was sent

  auto finish_normally = [&] {
    StreamChunk chunk;
    chunk.finish_reason = parser.finish_reason();
    chunk.done = true;
    send(std::move(chunk));
    batch.Flush();
  };

  while (!stopped) {
    Clock::time_point now = Clock::now();
    Clock::time_point idle_deadline = last_line + limits.idle_timeout;
    // Idle is tested ahead of the grace period, so finish_grace has to be below idle_timeout to
    // have an effect. With the defaults of 120 s and 2 s, a stream silent after its finish reason
    // ends about 2 s after its last line.
    if (now >= idle_deadline) {
      batch.SendError(transport::IdleTimeoutError(limits.idle_timeout));
      break;
    }
    Clock::time_point wait_until = idle_deadline;
    if (parser.finish_seen()) {
      // Servers may keep the connection open after their last event.
      Clock::time_point grace_deadline = last_line + limits.finish_grace;
      if (now >= grace_deadline) {
        LogDebugf("Stream idle after finish chunk; turn complete");
        finish_normally();
        break;
      }
      wait_until = std::min(wait_until, grace_deadline);
    }

    auto piece = body->Read(transport::ReadWait(wait_until - now));
    if (!piece) {
      batch.SendError(transport::ReadError(std::move(piece).error()));
      break;
    }
    // Going round again checks both deadlines anew; an expired wait is not an error by itself.
    if (piece->kind == Piece::Kind::kWaitExpired) continue;
    if (piece->kind == Piece::Kind::kEnd) {
      LogDebugf("Stream ended with EOF");
      if (parser.finish_seen()) {
        finish_normally();
      } else {
        // Neither a finish reason nor "[DONE]": the reply was cut off.
        batch.SendError(
            transport::ReadError(base::Error("unexpected EOF", base::ErrorKind::kUnexpectedEof)));
      }
      break;
    }

    bool done = false;
    // The clock is read once per piece: its lines all arrived together.
    bool got_line = false;
    base::Status fed = lines.Feed(piece->data, [&](std::string_view line) {
      got_line = true;
      switch (parser.OnLine(line)) {
        case StreamParser::Outcome::kContinue:
          return true;
        case StreamParser::Outcome::kDone:
          done = true;
          return false;
        case StreamParser::Outcome::kStopped:
          stopped = true;
          return false;
      }
      return true;
    });
    // Bytes that complete no line leave the clock alone, while a line the parser passes over still
    // resets it.
    if (got_line) last_line = Clock::now();
    // The chunks of this piece go over together.
    if (!batch.Flush()) stopped = true;
    // Tested ahead of fed, so a consumer that is gone gets no error chunk.
    if (stopped) break;
    if (!fed) {
      batch.SendError(transport::ReadError(std::move(fed).error()));
      break;
    }
    // "[DONE]" ends the stream normally even when no finish reason came; the final chunk then
    // carries an empty one.
    if (done) {
      finish_normally();
      break;
    }
  }
  body->Close();
  channel->Close();
}

}  // namespace engine::provider::openai
