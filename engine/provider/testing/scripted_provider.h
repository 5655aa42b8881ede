// A Provider for tests that plays scripted answers and streams in order and
// keeps every request it received, so a test drives the loop or a compaction
// strategy without a model and then checks what was asked.
//
//   auto model = std::make_shared<ScriptedProvider>();
//   model->Answer(std::string("a summary"));
//   model->Stream({.chunks = {{.content = "hi"}, {.finish_reason = "stop", .done = true}}});
//   ... run ...
//   EXPECT_EQ(model->Requests().size(), 2u);
#ifndef ENGINE_PROVIDER_TESTING_SCRIPTED_PROVIDER_H_
#define ENGINE_PROVIDER_TESTING_SCRIPTED_PROVIDER_H_

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error/error.h"
#include "engine/provider/provider.h"

namespace engine::provider::testing {

// One scripted streamed reply: the chunks to send, or the error that
// CreateMessageStream returns instead of a stream.
struct ScriptedStream {
  std::vector<StreamChunk> chunks;
  std::optional<base::Error> open_error;
  // After the chunks, waits for the request's context to end before closing
  // (a stalled stream).
  bool stall = false;
  // Sent as an error chunk when a stall ends, as a transport reports the read
  // it gave up when the request was cancelled.
  std::optional<base::Error> stall_error;
};

class ScriptedProvider : public Provider {
 public:
  struct Options {
    std::string model = "scripted-model";
    std::string provider_name = "scripted";
    // CreateMessage's answer once the scripted answers ran out; without one
    // it fails with "no scripted reply".
    std::optional<std::string> default_answer;
    // CreateMessageStream's reply once the scripted streams ran out; without
    // one it fails with "streaming is not scripted".
    std::optional<ScriptedStream> default_stream;
  };

  ScriptedProvider();
  explicit ScriptedProvider(Options options, std::vector<ScriptedStream> streams = {});
  // Waits for every stream's sender to finish.
  ~ScriptedProvider() override;
  ScriptedProvider(const ScriptedProvider&) = delete;
  ScriptedProvider& operator=(const ScriptedProvider&) = delete;

  // Queues CreateMessage's next answer (a failure is returned as it is).
  void Answer(base::Result<std::string> answer);
  // Queues CreateMessageStream's next reply.
  void Stream(ScriptedStream stream);

  base::Result<MessageResponse> CreateMessage(const base::Context& ctx,
                                              const MessageRequest& request) override;
  base::Result<ChunkStream> CreateMessageStream(const base::Context& ctx,
                                                const MessageRequest& request) override;
  std::string GetModel() const override { return options_.model; }
  std::string GetProviderName() const override { return options_.provider_name; }
  bool SupportsTools() const override { return true; }

  // Every request so far, in the order received.
  std::vector<MessageRequest> Requests() const;

 private:
  const Options options_;
  mutable std::mutex mu_;  // guards the fields below
  std::deque<base::Result<std::string>> answers_;
  std::deque<ScriptedStream> streams_;
  std::vector<MessageRequest> requests_;
  std::vector<std::thread> senders_;
};

}  // namespace engine::provider::testing

#endif  // ENGINE_PROVIDER_TESTING_SCRIPTED_PROVIDER_H_
