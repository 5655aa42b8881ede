/*
 * Plays back queued replies: a test fills two queues, and a call records its request, then takes
 * the front entry of the matching queue or falls back to the configured default. A streamed reply
 * gets its own thread, which feeds the returned channel and closes it. One mutex guards the
 * queues, the recorded requests and the thread list, and sending happens outside it.
 */
#include "engine/provider/testing/scripted_provider.h"

#include <memory>
#include <utility>

namespace engine::provider::testing {

ScriptedProvider::ScriptedProvider() : ScriptedProvider(Options{}) {}

ScriptedProvider::ScriptedProvider(Options options, std::vector<ScriptedStream> streams)
    : options_(std::move(options)), streams_(streams.begin(), streams.end()) {}

ScriptedProvider::~ScriptedProvider() {
  // Joins without cancelling, so the context of a stalled stream must have ended by now or this
  // waits forever.
  for (std::thread& sender : senders_) sender.join();
}

void ScriptedProvider::Answer(base::Result<std::string> answer) {
  std::lock_guard lock(mu_);
  answers_.push_back(std::move(answer));
}

void ScriptedProvider::Stream(ScriptedStream stream) {
  std::lock_guard lock(mu_);
  streams_.push_back(std::move(stream));
}

base::Result<MessageResponse> ScriptedProvider::CreateMessage(const base::Context& ctx,
                                                              const MessageRequest& request) {
  std::lock_guard lock(mu_);
  requests_.push_back(request);
  if (answers_.empty()) {
    if (options_.default_answer.has_value()) {
      return MessageResponse{.content = *options_.default_answer};
    }
    return base::Fail("no scripted reply");
  }
  base::Result<std::string> answer = std::move(answers_.front());
  answers_.pop_front();
  if (!answer.has_value()) return base::Fail(answer.error());
  // Checked after the answer was taken, so a call whose context has ended still uses one up.
  RETURN_IF_ERROR(ctx.Check());
  return MessageResponse{.content = *answer, .finish_reason = "stop"};
}

base::Result<ChunkStream> ScriptedProvider::CreateMessageStream(const base::Context& ctx,
                                                                const MessageRequest& request) {
  ScriptedStream reply;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    if (!streams_.empty()) {
      reply = std::move(streams_.front());
      streams_.pop_front();
    } else if (options_.default_stream.has_value()) {
      reply = *options_.default_stream;
    } else {
      return base::Fail("streaming is not scripted");
    }
  }
  if (reply.open_error.has_value()) return base::Fail(*reply.open_error);
  auto stream = std::make_shared<ChunkChannel>();
  std::lock_guard lock(mu_);
  // The thread holds copies of the reply and the context and shares the channel, so it can go on
  // after this call returns.
  senders_.emplace_back([stream, reply, ctx] {
    for (const StreamChunk& chunk : reply.chunks) {
      if (!stream->Send(chunk)) break;
    }
    if (reply.stall) {
      ctx.Wait();
      if (reply.stall_error) stream->Send({.error = *reply.stall_error, .done = true});
    }
    // Reached after the early break too, so a reader that loops until the channel closes can
    // finish.
    stream->Close();
  });
  return stream;
}

std::vector<MessageRequest> ScriptedProvider::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

}  // namespace engine::provider::testing
