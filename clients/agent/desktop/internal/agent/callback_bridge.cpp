/*
 * Forwards engine events to one desktop callback, converting tool calls on the way and finding
 * optional abilities by a dynamic_cast at the time of each call. An ability the desktop callback
 * lacks makes the event vanish, except for the multiple-choice question, which falls back to the
 * plain one. Stream starts and completion also pass finished exchanges to the agent, and they do
 * so before the desktop hears of the event. With a null agent only the forwarding remains.
 */
#include "clients/agent/desktop/internal/agent/callback_bridge.h"

#include "clients/agent/desktop/internal/agent/agent.h"
#include "clients/agent/desktop/internal/agent/convert.h"
#include "clients/agent/desktop/internal/agent/request_content.h"

namespace desktop::agent {

// Gives the agent the mark of the last submission and gets a new one back. The mark starts at -1
// and only moves up: a return of 3 is stored, and a later return of 3 or less leaves it unchanged.
void CallbackBridge::HandOver() {
  if (agent_ == nullptr) return;
  int64_t last = last_submitted_.load();
  int64_t handed = agent_->SubmitLastTurn(last);
  if (handed > last) last_submitted_.store(handed);
}

base::Result<std::string> CallbackBridge::AskFollowupQuestion(
    const std::string& question, const std::vector<std::string>& options) {
  return dst_.AskFollowupQuestion(question, options);
}

void CallbackBridge::OnCompactionEnd(const std::string& message) {
  if (auto* h = dynamic_cast<CompactionHandler*>(&dst_)) h->OnCompactionEnd(message);
}

void CallbackBridge::OnCompactionStart(const std::string& message) {
  if (auto* h = dynamic_cast<CompactionHandler*>(&dst_)) h->OnCompactionStart(message);
}

void CallbackBridge::OnComplete() {
  // The final exchange has no later stream start to hand it over, so completion does it.
  HandOver();
  // Set before forwarding, so code run by the desktop callback already sees the flag.
  saw_complete_.store(true);
  dst_.OnComplete();
}

void CallbackBridge::OnContent(const std::string& text) { dst_.OnContent(text); }

void CallbackBridge::OnError(const base::Error& error) {
  saw_error_.store(true);
  dst_.OnError(error);
}

void CallbackBridge::OnReasoning(const std::string& text) { dst_.OnReasoning(text); }

void CallbackBridge::OnRetry(int attempt, const base::Error& error,
                             std::chrono::milliseconds delay) {
  if (auto* h = dynamic_cast<RetryAwareHandler*>(&dst_)) h->OnStreamRetry(attempt, error, delay);
}

void CallbackBridge::OnStreamStart() {
  // Every model request of a turn opens a stream, so the exchange the
  // previous request finished is complete when the next one starts.
  if (streams_.fetch_add(1) + 1 >= 2) HandOver();
  dst_.OnStreamStart();
}

void CallbackBridge::OnTaskCreated(const std::string& task_id) { dst_.OnTaskCreated(task_id); }

void CallbackBridge::OnToolCallComplete(const engine::provider::ToolCall& call,
                                        const std::string& result, bool failed) {
  // Uses the raw result text, and does so before the desktop hears of the call. The agent may have
  // no grants object, in which case nothing is recorded.
  if (agent_ != nullptr && call.name == kReadToolName) {
    if (auto grants = agent_->GetImageGrants()) grants->RecordReadResult(result);
  }
  dst_.OnToolCallComplete(FromProviderToolCall(call), result, failed);
}

void CallbackBridge::OnToolCallStart(const engine::provider::ToolCall& call) {
  dst_.OnToolCallStart(FromProviderToolCall(call));
}

void CallbackBridge::OnToolCallUpdate(const engine::provider::ToolCall&, const std::string&) {
  // Progress updates never reach the desktop.
}

base::Result<std::string> CallbackBridge::AskFollowupQuestionMulti(
    const std::string& question, const std::vector<std::string>& options, bool allow_multiple) {
  if (auto* h = dynamic_cast<MultiAskHandler*>(&dst_)) {
    return h->AskFollowupQuestionMulti(question, options, allow_multiple);
  }
  // The plain question has no parameter for `allow_multiple`, so that choice is lost on this path.
  return dst_.AskFollowupQuestion(question, options);
}

void CallbackBridge::OnCompactionApplied(const engine::compact::Result& result) {
  if (auto* h = dynamic_cast<CompactionAwareHandler*>(&dst_)) h->OnCompactionApplied(result);
}

}  // namespace desktop::agent
