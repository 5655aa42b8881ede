// Test doubles for the session agent's tests: an engine provider that plays
// scripted stream replies and records every request, and a desktop callback
// that records every call as a short string.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_AGENT_TESTING_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_AGENT_TESTING_H_

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clients/agent/desktop/internal/agent/stream_callback.h"
#include "engine/provider/provider.h"

namespace desktop::agent::fakes {

using engine::provider::StreamChunk;

// One scripted answer to one stream request. A request takes it off the queue even when it opens
// with an error.
struct Reply {
  std::vector<StreamChunk> chunks;
  // When set, the stream request returns this error and no producer thread starts, so `chunks`,
  // `before` and `stall` have no effect.
  std::optional<base::Error> open_error;
  // Called on the producer thread before the chunks are sent.
  std::function<void()> before;
  // Waits for the run's context to end after the chunks (a stalled stream).
  bool stall = false;
};

inline StreamChunk Content(std::string s) { return {.content = std::move(s)}; }
// A whole tool call in a single chunk. The default input is an empty JSON object, so a call
// without arguments still carries parseable input.
inline StreamChunk Call(std::string id, std::string name, std::string input = "{}") {
  return {.tool_call =
              engine::provider::ToolCall{std::move(id), std::move(name), std::move(input)}};
}
inline StreamChunk Done() { return {.finish_reason = "stop", .done = true}; }
// The third figure is the sum of the other two: Usage(10, 5) reports 10, 5 and 15.
inline StreamChunk Usage(int64_t in, int64_t out) { return {.usage = {in, out, in + out}}; }
// A reply of plain text.
inline Reply Text(std::string s) { return {{Content(std::move(s)), Done()}}; }

// Stream requests take replies from the front of a queue, and each opened stream gets its own
// producer thread that plays the reply into a channel. Whole-message requests are kept in a
// separate list and leave the queue alone, so they can't shift the script of the streams.
class ScriptedProvider : public engine::provider::Provider {
 public:
  explicit ScriptedProvider(std::vector<Reply> replies = {})
      : replies_(replies.begin(), replies.end()) {}
  // Joins each producer, since destroying a std::thread that is still joinable terminates the
  // process. A stalled reply leaves its thread waiting on the run's context, so that context must
  // end first or the join blocks. The lock isn't taken here: no other call may still be running.
  ~ScriptedProvider() override {
    for (auto& t : producers_) t.join();
  }

  // Appends behind the replies not yet played, also while a run is under way, so a test can extend
  // the script between requests.
  void Add(Reply reply) {
    std::lock_guard lock(mu_);
    replies_.push_back(std::move(reply));
  }

  // Answers with the same fixed text whatever the request holds; only the record of the request
  // differs from call to call.
  base::Result<engine::provider::MessageResponse> CreateMessage(
      const base::Context&, const engine::provider::MessageRequest& r) override {
    std::lock_guard lock(mu_);
    whole_requests_.push_back(r);
    return engine::provider::MessageResponse{.content = whole_reply_};
  }

  base::Result<engine::provider::ChunkStream> CreateMessageStream(
      const base::Context& ctx, const engine::provider::MessageRequest& r) override {
    Reply reply;
    {
      // This lock ends with the inner block because the mutex is not recursive: holding it down to
      // the second lock below would deadlock.
      std::lock_guard lock(mu_);
      requests_.push_back(r);
      // An exhausted script still gives a finished stream, "done" followed by the closing chunk,
      // so a test need only script the replies it cares about.
      if (replies_.empty()) {
        reply = Text("done");
      } else {
        reply = std::move(replies_.front());
        replies_.pop_front();
      }
    }
    // The request has been recorded by now, so failed openings show up in Requests() too.
    if (reply.open_error) return base::Fail(*reply.open_error);
    auto stream = std::make_shared<engine::provider::ChunkChannel>();
    std::lock_guard lock(mu_);
    // The stream, reply and context are captured by value because the thread outlives this call
    // and its locals. The thread body itself never takes the lock, so `before` may call Add() or
    // Requests() without deadlock.
    producers_.emplace_back([stream, reply, ctx] {
      if (reply.before) reply.before();
      for (const StreamChunk& c : reply.chunks) {
        // A refused send drops the remaining chunks, but the stall and the close below still
        // happen.
        if (!stream->Send(c)) break;
      }
      // Waiting before the close keeps the stream open with nothing more to read until the context
      // ends.
      if (reply.stall) ctx.Wait();
      stream->Close();
    });
    return stream;
  }
  std::string GetModel() const override { return "scripted-model"; }
  std::string GetProviderName() const override { return "scripted"; }
  bool SupportsTools() const override { return true; }

  // Returns a copy made under the lock, so the caller can inspect it while further requests
  // arrive.
  std::vector<engine::provider::MessageRequest> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // The requests answered whole (memory extraction, summaries).
  std::vector<engine::provider::MessageRequest> WholeRequests() {
    std::lock_guard lock(mu_);
    return whole_requests_;
  }

 private:
  std::mutex mu_;  // guards every member below
  std::deque<Reply> replies_;
  std::vector<engine::provider::MessageRequest> requests_;
  std::vector<engine::provider::MessageRequest> whole_requests_;
  std::string whole_reply_ = "summary";
  std::vector<std::thread> producers_;
};

// Records the calls of the plain desktop callback.
class RecordingCallback : public StreamCallback {
 public:
  base::Result<std::string> AskFollowupQuestion(const std::string& q,
                                                const std::vector<std::string>&) override {
    // Only the question is logged; the options are left out of the event.
    Log("ask:" + q);
    return std::string("1");
  }
  void OnComplete() override { Log("complete"); }
  void OnContent(const std::string& t) override { Log("content:" + t); }
  void OnError(const base::Error& e) override { Log("error:" + e.message()); }
  void OnReasoning(const std::string& t) override { Log("reasoning:" + t); }
  void OnStreamStart() override { Log("stream-start"); }
  void OnTaskCreated(const std::string&) override { Log("task"); }
  void OnToolCallComplete(const types::ToolCall& c, const std::string& r, bool failed) override {
    // For example, a successful `read` call with input {"path":"x"} and result "ok" becomes
    // tool-done:read:{"path":"x"}:ok.
    Log((failed ? "tool-failed:" : "tool-done:") + c.name + ":" + c.input + ":" + r);
  }
  void OnToolCallStart(const types::ToolCall& c) override {
    Log("tool-start:" + c.name + ":" + c.input);
  }

  std::vector<std::string> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Counts whole-string matches only: after OnContent("hi"), Count("content:hi") is 1 and
  // Count("content") is 0.
  size_t Count(const std::string& event) const {
    std::lock_guard lock(mu_);
    return static_cast<size_t>(std::count(events_.begin(), events_.end(), event));
  }

 protected:
  // Derived recorders log through here as well, so plain and optional calls share one list in the
  // order they arrived.
  void Log(std::string e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
  }

 private:
  mutable std::mutex mu_;  // guards events_
  std::vector<std::string> events_;
};

// The same with all four optional abilities.
class FullRecordingCallback : public RecordingCallback,
                              public CompactionHandler,
                              public CompactionAwareHandler,
                              public RetryAwareHandler,
                              public MultiAskHandler {
 public:
  void OnCompactionEnd(const std::string& m) override { Log("compaction-end:" + m); }
  void OnCompactionStart(const std::string& m) override { Log("compaction-start:" + m); }
  void OnCompactionApplied(const engine::compact::Result& r) override {
    Log(fmt::format("compaction-applied:{}", r.kept_from_index));
  }
  void OnStreamRetry(int attempt, const base::Error& e, std::chrono::milliseconds d) override {
    // The delay is written as bare milliseconds: attempt 2, "busy" and 1500ms give
    // "retry:2:busy:1500".
    Log(fmt::format("retry:{}:{}:{}", attempt, e.message(), d.count()));
  }
  // Answers "2" where the plain question answers "1", so a test can tell from the answer which
  // path was taken.
  base::Result<std::string> AskFollowupQuestionMulti(const std::string& q,
                                                     const std::vector<std::string>&,
                                                     bool multiple) override {
    Log(fmt::format("askmulti:{}:{}", q, multiple));
    return std::string("2");
  }
};

}  // namespace desktop::agent::fakes

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_AGENT_TESTING_H_
