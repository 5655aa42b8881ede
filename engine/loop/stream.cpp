// Reading one streamed reply, and starting complete tool calls early.
#include <set>

#include "base/log/log.h"
#include "engine/loop/agent.h"
#include "engine/tools/xml_fallback.h"

namespace engine::loop {
namespace {

void DrainStream(provider::ChunkStream stream) {
  while (stream->Receive()) {
  }
}

}  // namespace

BaseAgent::StreamOutcome BaseAgent::ProcessStream(const base::Context& run_ctx,
                                                  provider::ChunkStream stream,
                                                  provider::StreamCallback& callback,
                                                  RunStats& stats) {
  // Early results belong to one reply: nothing of an earlier reply can be
  // taken for a call of this one.
  {
    std::lock_guard lock(early_results_mu_);
    early_results_.clear();
  }
  {
    std::lock_guard lock(announced_mu_);
    announced_.clear();
  }
  std::string content, reasoning;
  std::vector<types::ToolCall> calls;
  std::set<std::string> seen_ids;
  std::optional<std::pair<int64_t, int64_t>> usage;
  while (true) {
    bool cancelled = false;
    std::optional<provider::StreamChunk> chunk = stream->Receive(run_ctx, &cancelled);
    if (cancelled) {
      // The producer waits while the channel is full: drain so it can end.
      std::thread(DrainStream, stream).detach();
      KeepStoppedAnswer(content, reasoning);
      // Receive reports cancellation only once the context is done.
      return {static_cast<int>(calls.size()), run_ctx.Check().error()};
    }
    if (!chunk) break;
    if (chunk->error) {
      // A stop may also end the stream with the transport's error.
      if (run_ctx.Done()) KeepStoppedAnswer(content, reasoning);
      return {static_cast<int>(calls.size()), *chunk->error};
    }
    base::log::Debugf("processStream chunk: content={} reasoning={} toolCall={} done={}",
                      chunk->content.size(), chunk->reasoning_content.size(),
                      chunk->tool_call.has_value(), chunk->done);
    if (chunk->usage.total_tokens > 0) {
      conversation_.AddActualTokens(chunk->usage.input_tokens, chunk->usage.output_tokens);
      usage = {chunk->usage.input_tokens, chunk->usage.output_tokens};
    }
    if (chunk->done) break;  // the last chunk: its text and call are not used
    if (!chunk->content.empty()) {
      content += chunk->content;
      callback.OnContent(chunk->content);
    }
    if (!chunk->reasoning_content.empty()) {
      reasoning += chunk->reasoning_content;
      callback.OnReasoning(chunk->reasoning_content);
    }
    if (chunk->tool_call && !chunk->is_partial) {
      const provider::ToolCall& call = *chunk->tool_call;
      if (!call.id.empty() && seen_ids.contains(call.id)) {
        base::log::Infof("Dropping duplicate complete tool call: id={} name={}", call.id,
                         call.name);
        continue;
      }
      if (!call.id.empty()) seen_ids.insert(call.id);
      size_t slot = calls.size();
      calls.push_back({call.id, call.name, call.input});
      callback.OnToolCallStart(call);
      {
        std::lock_guard lock(announced_mu_);
        announced_.insert(slot);
      }
      early_tasks_.emplace_back(
          [this, run_ctx, slot, c = calls.back()] { PreDispatchToolCall(run_ctx, slot, c); });
    }
  }
  if (usage) stats.AddUsage(usage->first, usage->second);
  if (calls.empty()) {
    std::vector<std::string> names;
    for (const auto& tool : tool_registry_->GetAll()) names.push_back(tool->Name());
    std::vector<types::ToolCall> parsed = tools::ParseXMLToolCalls(content, names);
    if (!parsed.empty()) {
      base::log::Infof("Fallback: parsed {} XML tool calls from assistant content", parsed.size());
      calls = std::move(parsed);
    }
  }
  types::Message assistant;
  assistant.role = types::kRoleAssistant;
  assistant.content = content;
  assistant.reasoning_content = reasoning;
  assistant.tool_calls = calls;
  conversation_.AddMessage(std::move(assistant));
  stats.RecordAssistantTurn(content, calls);
  return {static_cast<int>(calls.size()), std::nullopt};
}

void BaseAgent::KeepStoppedAnswer(const std::string& content, const std::string& reasoning) {
  // The user saw the text so far: it stays the answer of the turn in the
  // history and in the next request. Calls of the cut reply never ran, so
  // they are left out with it.
  if (IsBlank(content)) return;
  types::Message partial;
  partial.role = types::kRoleAssistant;
  partial.content = content;
  partial.reasoning_content = reasoning;
  conversation_.AddMessage(partial);
  if (store_ && !task_id_.empty()) SaveMessage(partial, "Failed to save the stopped answer");
}

void BaseAgent::PreDispatchToolCall(const base::Context& run_ctx, size_t slot,
                                    types::ToolCall call) {
  if (abort_.load() || run_ctx.Done()) return;
  auto record = [&](EarlyResult r) {
    std::lock_guard lock(early_results_mu_);
    early_results_[slot] = std::move(r);
  };
  GuardOutcome guard = ApplyGuard(run_ctx, call.name, call.input);
  if (guard.abort_run) return;
  if (!guard.allowed) {
    record({"[DENIED] " + guard.reason, std::nullopt, true});
    return;
  }
  if (!tool_registry_->IsAllowed(mode_, call.name)) {
    record({"", base::Error(fmt::format("tool {} is not allowed in {} mode", call.name, mode_)),
            false});
    return;
  }
  auto tool = tool_registry_->Get(call.name);
  if (!tool) {
    record({"",
            base::Error(fmt::format("tool '{}' not found: {}", call.name, tool.error().message())),
            false});
    return;
  }
  if (IsSerialTool(call.name, *tool)) return;
  base::Result<std::string> out = (*tool)->Execute(run_ctx, call.input);
  if (!out) {
    record({"Error: " + out.error().message(), out.error(), false});
  } else {
    record({*out, std::nullopt, false});
  }
}

void BaseAgent::WaitForPreDispatch() {
  for (auto& t : early_tasks_) {
    if (t.joinable()) t.join();
  }
  early_tasks_.clear();
}

}  // namespace engine::loop
