// The write queue: messages and usage facts stored by the writer thread in
// batches per session.
#include "base/sqlite/error.h"
#include "base/sqlite/writer.h"
#include "engine/transcript/errors.h"
#include "engine/transcript/store.h"

namespace engine::transcript {

using base::Error;
using base::Fail;
using base::Ok;
using base::Status;
using base::sqlite::Writer;

Status Store::Push(std::string_view session_id, std::vector<types::Message> messages) {
  if (messages.empty()) return Ok();
  Status posted =
      writer_->Post([this, id = std::string(session_id), messages = std::move(messages)]() mutable {
        return TakeMessages(std::move(id), std::move(messages));
      });
  if (!posted) return Fail(StoreClosed());
  return Ok();
}

void Store::PushUsage(std::string_view session_id, int64_t input, int64_t output) {
  if (session_id.empty() || (input < 1 && output < 1)) return;
  // Flushing first makes the fact stamp the newest assistant message queued
  // before it. A closed store drops the fact.
  (void)writer_->Post([this, id = std::string(session_id), input, output] {
    Status flushed = FlushPending();
    if (Status stamped = StampUsage(id, input, output); !stamped) {
      Warn("transcript: stamp usage failed", id, stamped.error());
    }
    return flushed;
  });
}

Status Store::Flush() {
  Status status = writer_->Flush();
  if (!status && Writer::IsClosedError(status.error())) return Fail(StoreClosed());
  return status;
}

Status Store::TakeMessages(std::string session_id, std::vector<types::Message> messages) {
  pending_count_ += messages.size();
  if (!segments_.empty() && segments_.back().session_id == session_id) {
    auto& pending = segments_.back().messages;
    std::move(messages.begin(), messages.end(), std::back_inserter(pending));
  } else {
    segments_.push_back(Segment{std::move(session_id), std::move(messages)});
  }
  if (pending_count_ >= options_.batch_size) return FlushPending();
  return Ok();
}

Status Store::FlushPending() {
  if (segments_.empty()) return Ok();
  std::vector<Segment> segments = std::move(segments_);
  segments_.clear();
  pending_count_ = 0;
  Status first = Ok();
  for (const Segment& segment : segments) {
    Status status = AppendSegment(segment);
    if (!status && first) first = std::move(status);
  }
  return first;
}

Status Store::AppendSegment(const Segment& segment) {
  // Each segment is one transaction.
  Status status = Append(segment.session_id, segment.messages);
  if (status) return Ok();
  Warn("transcript: append failed", segment.session_id, status.error());
  if (segment.messages.size() < 2 || !base::sqlite::IsValueRejected(status.error())) {
    return status;
  }
  // The file refused some message's values, not the write as such: store the
  // others one by one so that one bad message does not cost the whole batch.
  for (const types::Message& message : segment.messages) {
    Status one = Append(segment.session_id, std::span(&message, 1));
    if (one) continue;
    Warn("transcript: append failed", segment.session_id, one.error());
    if (!base::sqlite::IsValueRejected(one.error())) break;
  }
  return status;
}

}  // namespace engine::transcript
