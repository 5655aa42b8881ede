// The stream callback of one agent run: every engine report becomes a page
// event; answer and reasoning text are batched; provider-reported usage,
// viewed images and applied compactions reach the transcript store (never
// for a follow-up window's run).
#ifndef CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_EMIT_CALLBACK_H_
#define CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_EMIT_CALLBACK_H_

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/json/value.h"
#include "clients/agent/desktop/internal/agent/agent.h"
#include "clients/agent/desktop/internal/agent/stream_callback.h"
#include "clients/agent/desktop/services/chat/stream_batch.h"
#include "engine/transcript/store.h"

namespace desktop::services {

class AgentService;

class EmitCallback : public agent::StreamCallback,
                     public agent::CompactionHandler,
                     public agent::CompactionAwareHandler,
                     public agent::RetryAwareHandler,
                     public agent::MultiAskHandler {
 public:
  // `run` is cancelled when the run ends or is stopped; a question waiting
  // for the page gives up then.
  EmitCallback(AgentService* service, std::string session_id,
               std::shared_ptr<agent::BaseAgent> agent, bool ephemeral,
               base::Context run = base::Context::Background());

  base::Result<std::string> AskFollowupQuestion(const std::string& question,
                                                const std::vector<std::string>& options) override;
  void OnComplete() override;
  void OnContent(const std::string& text) override;
  void OnError(const base::Error& error) override;
  void OnReasoning(const std::string& text) override;
  void OnStreamStart() override;
  void OnTaskCreated(const std::string& task_id) override;
  void OnToolCallComplete(const types::ToolCall& call, const std::string& result,
                          bool failed) override;
  void OnToolCallStart(const types::ToolCall& call) override;
  base::Result<std::string> AskFollowupQuestionMulti(const std::string& question,
                                                     const std::vector<std::string>& options,
                                                     bool allow_multiple) override;
  void OnCompactionEnd(const std::string& detail) override;
  void OnCompactionStart(const std::string& detail) override;
  void OnCompactionApplied(const engine::compact::Result& result) override;
  void OnStreamRetry(int attempt, const base::Error& error,
                     std::chrono::milliseconds delay) override;

  // Stores the usage of the model request that has ended.
  void CloseTurn();
  // The session agent brings its view up to date only when the run has
  // returned, so usage that found no assistant message in the view during
  // the run is stamped then, on the newest assistant message of the run.
  void ApplyDeferredUsage(size_t run_start);
  void FlushStreams();

 private:
  void BeginTurn();
  // A stop that came before the run was under way (the run's context is
  // cancelled, the engine's abort flag was not there yet) takes effect now.
  void StopIfAsked();
  // The page is told the run ended; a send waiting for it may follow.
  void AnnounceEnd(const std::string& event, base::json::Value payload);
  // Writes the run's queued rows, so the page, which reloads the history list
  // when a run ends or asks, finds the conversation there.
  void StoreQueuedRows();
  std::optional<int64_t> FactSeq(engine::transcript::Store& store, const types::Message& m);

  AgentService* const service_;
  const std::string session_id_;
  const std::shared_ptr<agent::BaseAgent> agent_;
  const bool ephemeral_;
  const base::Context run_;
  std::vector<types::Message> comp_pre_;
  bool turn_active_ = false;
  std::atomic<bool> stop_applied_ = false;
  size_t turn_start_ = 0;
  std::optional<std::pair<int64_t, int64_t>> deferred_usage_;
  StreamBatch content_;
  StreamBatch reasoning_;
};

// Marks the images the model has received as viewed, in the engine's
// conversation, the agent's view and (for a stored session) the store.
void StubDelivered(AgentService& service, agent::BaseAgent* agent, const std::string& session_id);

}  // namespace desktop::services

#endif  // CLIENTS_AGENT_DESKTOP_SERVICES_CHAT_EMIT_CALLBACK_H_
