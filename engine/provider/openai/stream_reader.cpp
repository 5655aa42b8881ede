#include "engine/provider/openai/stream_reader.h"

#include <fmt/core.h>

#include "base/sse/line_splitter.h"
#include "base/text/duration.h"
#include "engine/provider/log.h"
#include "engine/provider/openai/stream_parser.h"
#include "engine/provider/transport/chunk_batch.h"

namespace engine::provider::openai {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Piece = base::http::ResponseStream::Piece;

milliseconds CeilMillis(Clock::duration d) {
  auto ms = std::chrono::ceil<milliseconds>(d);
  return ms < milliseconds(1) ? milliseconds(1) : ms;
}

}  // namespace

void ReadStream(std::unique_ptr<base::http::ResponseStream> body, const ChunkStream& channel,
                const StreamLimits& limits) {
  transport::ChunkBatch batch(channel);
  auto send = [&](StreamChunk chunk) { return batch.Add(std::move(chunk)); };
  auto send_error = [&](base::Error error) {
    StreamChunk chunk;
    chunk.error = std::move(error);
    chunk.done = true;
    send(std::move(chunk));
    batch.Flush();
  };
  auto read_error = [&](base::Error cause) {
    send_error(base::Error::Wrap("error reading stream", std::move(cause)));
  };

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
    if (now >= idle_deadline) {
      send_error(base::Error(fmt::format("stream idle timeout after {} of inactivity",
                                         base::text::FormatDuration(limits.idle_timeout))));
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

    auto piece = body->Read(CeilMillis(wait_until - now));
    if (!piece) {
      read_error(std::move(piece).error());
      break;
    }
    if (piece->kind == Piece::Kind::kWaitExpired) continue;
    if (piece->kind == Piece::Kind::kEnd) {
      LogDebugf("Stream ended with EOF");
      if (parser.finish_seen()) {
        finish_normally();
      } else {
        // Neither a finish reason nor "[DONE]": the reply was cut off.
        read_error(base::Error("unexpected EOF", base::ErrorKind::kUnexpectedEof));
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
    if (got_line) last_line = Clock::now();
    // The chunks of this piece go over together.
    if (!batch.Flush()) stopped = true;
    if (stopped) break;
    if (!fed) {
      read_error(std::move(fed).error());
      break;
    }
    if (done) {
      finish_normally();
      break;
    }
  }
  body->Close();
  channel->Close();
}

}  // namespace engine::provider::openai
