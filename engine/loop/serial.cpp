// The serial tool phase: every call of a reply, one at a time, in call order.
#include "base/json/reader.h"
#include "base/log/log.h"
#include "engine/loop/agent.h"
#include "engine/tools/interaction/ask_followup_question.h"

namespace engine::loop {
namespace {

// Copies id, name and input into the provider layer's own type, which the stream callbacks take.
provider::ToolCall ToProviderCall(const types::ToolCall& call) {
  return {call.id, call.name, call.input};
}

// Input that does not parse, is not an object, lacks the key or holds another type there counts as
// false: {"allow_multiple": "true"} gives false, because the value is a string and not a boolean.
bool AllowMultiple(const std::string& input) {
  auto parsed = base::json::Parse(input);
  if (!parsed || !parsed->is_object()) return false;
  const base::json::Value* v = parsed->Find("allow_multiple");
  return v != nullptr && v->is_bool() && v->AsBool();
}

}  // namespace

// Every tool call gets its answer both in the conversation and in the store,
// refused and skipped calls included: a stored call without an answer makes a
// resumed conversation one the providers refuse.
void BaseAgent::AddToolMessage(const types::ToolCall& call, const std::string& text) {
  types::Message m;
  m.role = types::kRoleTool;
  m.content = text;
  // The id is what pairs this answer with its call in the assistant message.
  m.tool_call_id = call.id;
  conversation_.AddMessage(m);
  SaveMessage(m, "Failed to save tool result message");
}

// Gives the calls from index `from` to the end one shared text and reports each as an error. With
// four calls and `from` 1, calls 1, 2 and 3 are answered. A null callback still records the
// answers.
void BaseAgent::RecordSkippedToolResults(const std::vector<types::ToolCall>& calls, size_t from,
                                         provider::StreamCallback* callback,
                                         const std::string& text) {
  for (size_t i = from; i < calls.size(); ++i) {
    AddToolMessage(calls[i], text);
    if (callback) callback->OnToolCallComplete(ToProviderCall(calls[i]), text, true);
  }
}

// A call's index here is the slot under which ProcessStream and PreDispatchToolCall filed its
// marks, so the order of tool_calls must not change in between. WaitForPreDispatch has to come
// first: a result still being computed would be missed, and its tool would run a second time.
void BaseAgent::ExecuteToolCalls(const base::Context& run_ctx, provider::StreamCallback& callback,
                                 const types::Message& assistant) {
  const std::vector<types::ToolCall>& calls = assistant.tool_calls;
  // Takes the call's early-dispatch marks, so that nothing of them outlives
  // the call whatever path it takes.
  auto take_announced = [&](size_t slot) {
    std::lock_guard lock(announced_mu_);
    return announced_.erase(slot) > 0;
  };
  // Empty when nothing ran early, as for serial tools and calls parsed from XML text. The result
  // is moved out before the erase destroys its entry.
  auto take_early = [&](size_t slot) -> std::optional<EarlyResult> {
    std::lock_guard lock(early_results_mu_);
    auto it = early_results_.find(slot);
    if (it == early_results_.end()) return std::nullopt;
    EarlyResult r = std::move(it->second);
    early_results_.erase(it);
    return r;
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    const types::ToolCall& call = calls[i];
    provider::ToolCall pcall = ToProviderCall(call);
    // Checked before each call, so a stop during one call takes effect at the next. If it is seen
    // at index 2 of five, calls 2, 3 and 4 get the canceled text, while 0 and 1 keep their real
    // answers.
    if (abort_.load() || run_ctx.Done()) {
      for (size_t k = i; k < calls.size(); ++k) {
        take_announced(k);
        take_early(k);
      }
      RecordSkippedToolResults(calls, i, &callback, kCanceledSkipText);
      return;
    }
    // A refusal here discards what early dispatch stored, so the model reads this text instead.
    if (!tool_registry_->IsAllowed(mode_, call.name)) {
      take_announced(i);
      take_early(i);
      std::string text =
          fmt::format("Error: Tool '{}' is not allowed in {} mode.", call.name, mode_);
      AddToolMessage(call, text);
      callback.OnToolCallComplete(pcall, text, true);
      continue;
    }
    auto tool = tool_registry_->Get(call.name);
    if (!tool) {
      bool announced = take_announced(i);
      take_early(i);
      std::string text =
          fmt::format("Error: Tool '{}' not found: {}", call.name, tool.error().message());
      AddToolMessage(call, text);
      // A card opened during the stream must also be closed.
      if (announced) callback.OnToolCallComplete(pcall, text, true);
      continue;
    }
    // The guard is asked again even when early dispatch already asked it. PreDispatchToolCall only
    // returns on abort_run, so it is here that such an outcome sets abort_ and ends the phase.
    GuardOutcome guard = ApplyGuard(run_ctx, call.name, call.input);
    if (guard.abort_run) {
      abort_.store(true);
      for (size_t k = i; k < calls.size(); ++k) {
        take_announced(k);
        take_early(k);
      }
      RecordSkippedToolResults(calls, i, &callback, kAbortedSkipText);
      return;
    }
    if (!guard.allowed) {
      take_announced(i);
      take_early(i);
      std::string text = "[DENIED] " + guard.reason;
      AddToolMessage(call, text);
      callback.OnToolCallComplete(pcall, text, true);
      continue;
    }
    // ProcessStream already reported the start of streamed calls. Only an unannounced one, such as
    // a call parsed from XML, is started here, so no card opens twice.
    if (!take_announced(i)) callback.OnToolCallStart(pcall);
    // Zero means there is no record: after a failed start the tool still runs, but no completion
    // or failure is written.
    int64_t record_id = 0;
    if (store_ && !task_id_.empty()) {
      auto id = store_->StartToolCall(task_id_, call.name, call.input);
      if (id) {
        record_id = *id;
      } else {
        base::log::Warnf("Failed to record tool call start: {}", id.error().message());
      }
    }
    // Set anew for each call, since the handler carries this call's allow_multiple. A callback
    // without MultiAskCallback gets the plain question and the flag is dropped.
    if (auto* ask = dynamic_cast<tools::AskFollowupQuestionTool*>(tool->get())) {
      bool allow_multiple = AllowMultiple(call.input);
      provider::StreamCallback* cb = &callback;
      ask->SetHandler([cb, allow_multiple](const std::string& question,
                                           const std::vector<std::string>& options) {
        if (auto* multi = dynamic_cast<provider::MultiAskCallback*>(cb)) {
          return multi->AskFollowupQuestionMulti(question, options, allow_multiple);
        }
        return cb->AskFollowupQuestion(question, options);
      });
    }
    std::string text;
    // err selects the store's failure record and keeps the mistake count; denied only affects the
    // flag passed to OnToolCallComplete.
    std::optional<base::Error> err;
    bool denied = false;
    // The tool has already run, so its stored outcome replaces Execute and no "running" update is
    // sent.
    if (std::optional<EarlyResult> early = take_early(i)) {
      text = early->result;
      err = early->err;
      denied = early->denied;
    } else {
      callback.OnToolCallUpdate(pcall, "running");
      base::Result<std::string> out = (*tool)->Execute(run_ctx, call.input);
      if (out) {
        text = *out;
      } else {
        err = out.error();
        text = "Error: " + out.error().message();
      }
    }
    if (!err) consecutive_mistakes_ = 0;
    AddToolMessage(call, text);
    if (store_ && !task_id_.empty()) {
      if (record_id > 0) {
        if (err) {
          if (auto st = store_->FailToolCall(record_id, *err); !st) {
            base::log::Warnf("Failed to record tool call failure: {}", st.error().message());
          }
        } else if (auto st = store_->CompleteToolCall(record_id, text); !st) {
          base::log::Warnf("Failed to record tool call completion: {}", st.error().message());
        }
      }
    }
    callback.OnToolCallComplete(pcall, text, err.has_value() || denied);
    // The loop goes on after this, so later calls of the same reply still get their answers.
    if (call.name == "attempt_completion" || call.name == "plan_mode_respond") {
      conversation_.SetComplete();
    }
  }
}

}  // namespace engine::loop
