// The engine's stream callback for one turn of a session agent: passes each
// engine call on to the desktop callback in desktop form, hands finished
// exchanges to the agent's memory worker (at the second and later stream
// starts of the turn and at completion, each assistant message once), and
// records the read tool's image notices so their pictures may be sent.
#ifndef CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_CALLBACK_BRIDGE_H_
#define CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_CALLBACK_BRIDGE_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "clients/agent/desktop/internal/agent/stream_callback.h"
#include "engine/provider/callback.h"

namespace desktop::agent {

class BaseAgent;

class CallbackBridge : public engine::provider::StreamCallback,
                       public engine::provider::MultiAskCallback,
                       public engine::provider::CompactionAware {
 public:
  // Both must outlive the bridge; `agent` may be null (no hand-over).
  CallbackBridge(agent::StreamCallback& dst, BaseAgent* agent) : dst_(dst), agent_(agent) {}

  bool saw_error() const { return saw_error_.load(); }
  bool saw_complete() const { return saw_complete_.load(); }

  base::Result<std::string> AskFollowupQuestion(const std::string& question,
                                                const std::vector<std::string>& options) override;
  void OnCompactionEnd(const std::string& message) override;
  void OnCompactionStart(const std::string& message) override;
  void OnComplete() override;
  void OnContent(const std::string& text) override;
  void OnError(const base::Error& error) override;
  void OnReasoning(const std::string& text) override;
  void OnRetry(int attempt, const base::Error& error, std::chrono::milliseconds delay) override;
  void OnStreamStart() override;
  void OnTaskCreated(const std::string& task_id) override;
  void OnToolCallComplete(const engine::provider::ToolCall& call, const std::string& result,
                          bool failed) override;
  void OnToolCallStart(const engine::provider::ToolCall& call) override;
  void OnToolCallUpdate(const engine::provider::ToolCall& call, const std::string& status) override;
  base::Result<std::string> AskFollowupQuestionMulti(const std::string& question,
                                                     const std::vector<std::string>& options,
                                                     bool allow_multiple) override;
  void OnCompactionApplied(const engine::compact::Result& result) override;

 private:
  void HandOver();

  agent::StreamCallback& dst_;
  BaseAgent* const agent_;
  // Changed only from the engine's run sequence; atomic so that other
  // threads may read them.
  std::atomic<int> streams_{0};
  std::atomic<int64_t> last_submitted_{-1};
  std::atomic<bool> saw_error_{false};
  std::atomic<bool> saw_complete_{false};
};

}  // namespace desktop::agent

#endif  // CLIENTS_AGENT_DESKTOP_INTERNAL_AGENT_CALLBACK_BRIDGE_H_
