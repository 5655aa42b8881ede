// One user turn: rounds of streamed replies and tool phases until the model
// completes, the user aborts, or a limit is reached.
#include <algorithm>
#include <chrono>

#include "base/json/writer.h"
#include "base/log/log.h"
#include "engine/loop/agent.h"
#include "engine/provider/errors.h"

namespace engine::loop {
namespace {

// One offered tool beyond the completion, question and plan-answer tools is enough. An empty list
// gives false, and RunTurn then sends an empty tool choice instead of auto.
bool NeedsTool(const std::vector<std::shared_ptr<tools::Tool>>& offered) {
  for (const auto& tool : offered) {
    std::string name = tool->Name();
    if (name != "attempt_completion" && name != "ask_followup_question" &&
        name != "plan_mode_respond") {
      return true;
    }
  }
  return false;
}

// Only called once `ctx` is done, so Check() holds its failure.
base::Error CanceledError(const base::Context& ctx) {
  return base::Error::Wrap("agent run canceled", ctx.Check().error());
}

// The hint carried by an HTTP error can only lengthen the scheduled wait. With 2000 ms scheduled,
// a hint of 5 s gives 5000 ms, while one of 1 s leaves 2000 ms.
std::chrono::milliseconds RetryDelay(std::chrono::milliseconds delay, const base::Error& error) {
  if (auto http = provider::AsHTTPError(error)) {
    auto hinted = std::chrono::duration_cast<std::chrono::milliseconds>(http->retry_after);
    if (hinted > delay) return hinted;
  }
  return delay;
}

// 2000 ms prints as "2s", while 1500 ms stays "1500ms" so that no fraction is lost.
std::string FormatDelay(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + "s";
  return std::to_string(d.count()) + "ms";
}

}  // namespace

// Claims the agent, runs one turn under a cancelable child context and cleans up afterwards. A
// second caller gets an error result at once, and because it returns before touching abort_,
// run_cancel_ or CleanUp, the run in progress is not disturbed.
RunResult BaseAgent::RunWithCallback(const base::Context& ctx, const std::string& user_text,
                                     provider::StreamCallback& callback) {
  bool expected = false;
  if (!running_.compare_exchange_strong(expected, true)) {
    RunResult busy;
    busy.err = base::Error("agent is already running");
    return busy;
  }
  // Cleared only after the claim succeeds; any earlier, a rejected caller would wipe out an abort
  // meant for the active run.
  abort_.store(false);
  auto [run_ctx, cancel] = ctx.WithCancel();
  {
    std::lock_guard lock(run_cancel_mu_);
    run_cancel_ = cancel;
  }
  RunResult result;
  // A context that is already done gives the error without any callback, and the user's message is
  // not added to the conversation.
  if (run_ctx.Done()) {
    result.err = CanceledError(run_ctx);
  } else {
    RunStats stats;
    result = RunTurn(run_ctx, user_text, callback, stats);
  }
  CleanUp();
  return result;
}

// Cancels first, so that work watching the run context is told to stop before WaitForPreDispatch
// waits for it. running_ is released only after that wait, which keeps a new run from starting
// while the old one is still winding down.
void BaseAgent::CleanUp() {
  std::optional<base::CancelFunc> cancel;
  {
    std::lock_guard lock(run_cancel_mu_);
    // Taken out under the lock but called after its release, so nothing the cancel function
    // triggers runs with the mutex held.
    cancel.swap(run_cancel_);
  }
  if (cancel) (*cancel)();
  WaitForPreDispatch();
  running_.store(false);
  abort_.store(false);
}

// Returns nullopt while the context is live, which callers take as leave to carry on. Once it is
// done, abort_ tells two endings apart: a user abort goes through OnComplete with no error, any
// other cancellation through OnError with the wrapped error. Both mark the task failed, and a
// store failure is only logged so that it cannot replace the run's own outcome.
std::optional<RunResult> BaseAgent::CanceledRunResult(const base::Context& run_ctx,
                                                      provider::StreamCallback& callback,
                                                      const RunStats& stats) {
  if (!run_ctx.Done()) return std::nullopt;
  if (abort_.load()) {
    if (store_ && !task_id_.empty()) {
      if (auto st = store_->FailTask(task_id_, "aborted"); !st) {
        base::log::Warnf("Failed to mark task as failed: {}", st.error().message());
      }
    }
    callback.OnComplete();
    return stats.Result(std::nullopt);
  }
  base::Error err = CanceledError(run_ctx);
  if (store_ && !task_id_.empty()) {
    if (auto st = store_->FailTask(task_id_, err.message()); !st) {
      base::log::Warnf("Failed to mark task as failed: {}", st.error().message());
    }
  }
  callback.OnError(err);
  return stats.Result(err);
}

RunResult BaseAgent::RunTurn(const base::Context& run_ctx, const std::string& user_text,
                             provider::StreamCallback& callback, RunStats& stats) {
  auto finish = [](RunResult r) { return r; };
  consecutive_mistakes_ = 0;
  // Drops the completion left by an earlier turn; otherwise the check at the end of the loop would
  // stop this one after its first tool round.
  conversation_.MarkIncomplete();
  types::Message user;
  user.role = types::kRoleUser;
  user.content = user_text;
  user.timestamp = std::chrono::system_clock::now();
  // The conversation shortens a long message for the model's context; the
  // store keeps what the user wrote.
  const types::Message whole_user = user;
  conversation_.AddMessage(std::move(user));

  std::shared_ptr<provider::Provider> provider = GetProvider();
  if (store_) {
    // The task id outlives a run, so later turns add to the same task. If creation fails the id
    // stays empty, messages go unsaved and the next turn tries again.
    if (task_id_.empty()) {
      auto id = store_->CreateTask(task_title_, user_text, mode_, provider->GetProviderName(),
                                   provider->GetModel(), working_dir_);
      if (id) {
        task_id_ = *id;
        callback.OnTaskCreated(task_id_);
      } else {
        base::log::Warnf("Failed to create task record: {}", id.error().message());
      }
    }
    if (!task_id_.empty()) SaveMessage(whole_user, "Failed to save user message");
  }

  // Counts replies that broke off mid-read, apart from the connection attempts inside
  // CreateStreamWithRetry. It has to live outside the loop because each retry is a fresh pass.
  size_t stream_retry = 0;
  while (true) {
    if (abort_.load()) {
      callback.OnComplete();
      return stats.Result(std::nullopt);
    }
    if (auto r = CanceledRunResult(run_ctx, callback, stats)) return finish(*r);

    // The prompt, tool choice and request all derive from this one list, fetched again each round
    // so that they agree with each other.
    std::vector<std::shared_ptr<tools::Tool>> offered = tool_registry_->GetForMode(mode_);
    std::string system_prompt = SystemPromptFor(offered);
    bool needs_tool = NeedsTool(offered);
    // Must come before Snapshot, so that the request carries the conversation as the budget step
    // leaves it.
    EnforceTokenBudget(run_ctx, system_prompt, offered, &callback);

    provider::MessageRequest request;
    request.messages = conversation_.Snapshot();
    for (const auto& tool : offered) {
      request.tools.push_back({tool->Name(), tool->Description(), tool->InputSchema()});
    }
    request.system_prompt = system_prompt;
    request.tool_choice = needs_tool ? provider::kToolChoiceAuto : "";
    base::log::Infof("RunWithCallback: availableTools={}, needsTool={}, toolChoice={}",
                     offered.size(), needs_tool, request.tool_choice);
    std::string available_tools;
    if (!offered.empty()) {
      base::json::Array names;
      for (const auto& tool : offered) names.push_back(base::json::Value(tool->Name()));
      available_tools = base::json::Write(base::json::Value(std::move(names)));
    }

    base::Result<provider::ChunkStream> stream = CreateStreamWithRetry(run_ctx, request, &callback);
    if (!stream) {
      // Cancellation can also surface as a failed stream, so it is ruled out before the failure
      // counts as a mistake.
      if (auto r = CanceledRunResult(run_ctx, callback, stats)) return finish(*r);
      ++consecutive_mistakes_;
      callback.OnError(stream.error());
      // Counting from zero with a limit of 3, two failures lead to another round and the third
      // ends the run. Each round goes through the connection retry schedule from its start.
      if (consecutive_mistakes_ < max_consecutive_mistakes_) continue;
      return finish(
          stats.Result(base::Error::Wrap("max consecutive mistakes reached", stream.error())));
    }
    callback.OnStreamStart();
    StreamOutcome outcome = ProcessStream(run_ctx, *stream, callback, stats);
    if (outcome.error) {
      if (auto r = CanceledRunResult(run_ctx, callback, stats)) return finish(*r);
      // With three delays, the first three broken replies wait for entries 0 to 2, and a fourth in
      // a row falls through to the failure path below.
      const Delays& delays = RetryDelays();
      const base::Error& err = *outcome.error;
      // A reply that already started tools is never repeated.
      if (outcome.calls == 0 && stream_retry < delays.size() && provider::IsRetryable(err)) {
        std::chrono::milliseconds delay = RetryDelay(delays[stream_retry], err);
        ++stream_retry;
        base::log::Warnf("Stream died mid-read (attempt {}/{}): {} \xe2\x80\x94 retrying in {}",
                         stream_retry, delays.size(), err.message(), FormatDelay(delay));
        callback.OnRetry(static_cast<int>(stream_retry), err, delay);
        if (run_ctx.WaitFor(delay)) {
          if (auto r = CanceledRunResult(run_ctx, callback, stats)) return finish(*r);
        }
        continue;
      }
      if (store_ && !task_id_.empty()) {
        if (auto st = store_->FailTask(task_id_, err.message()); !st) {
          base::log::Warnf("Failed to mark task as failed: {}", st.error().message());
        }
      }
      callback.OnError(err);
      return finish(stats.Result(err));
    }
    stats.AddTurn();

    std::optional<types::Message> last = conversation_.GetLastMessage();
    if (store_ && !task_id_.empty() && last && last->role == types::kRoleAssistant) {
      // Annotated on a copy, so that ExecuteToolCalls receives `last` without the fields added for
      // the store.
      types::Message copy = *last;
      copy.available_tools = available_tools;
      copy.tool_choice = request.tool_choice;
      SaveMessage(copy, "Failed to save assistant message");
    }
    // Waited for even when the reply has no tool calls, and always before ExecuteToolCalls starts.
    WaitForPreDispatch();
    if (last && last->role == types::kRoleAssistant && !last->tool_calls.empty()) {
      ExecuteToolCalls(run_ctx, callback, *last);
    }
    if (auto r = CanceledRunResult(run_ctx, callback, stats)) return finish(*r);

    // Read again because the tool phase may have appended messages; the earlier copy would not
    // show them.
    last = conversation_.GetLastMessage();
    // Also when only the completion, question and plan-answer tools are
    // offered: a plain answer ends the turn and an empty one is a mistake, so
    // the loop cannot spin through requests without end.
    if (!conversation_.IsComplete() && !abort_.load() && last &&
        last->role == types::kRoleAssistant && last->tool_calls.empty()) {
      // With a limit of 3 and no earlier mistakes, two blank replies each add a reminder and ask
      // again, and the third ends the run before another reminder is added. The `continue` skips
      // the reset at the bottom of the loop, hence the one here.
      if (!IsBlank(last->content)) {
        conversation_.SetComplete();
      } else {
        ++consecutive_mistakes_;
        if (consecutive_mistakes_ >= max_consecutive_mistakes_) {
          return finish(stats.Result(base::Error(fmt::format(
              "max consecutive mistakes reached: model returned {} consecutive empty responses",
              consecutive_mistakes_))));
        }
        types::Message reminder;
        reminder.role = types::kRoleUser;
        reminder.content = kEmptyReplyReminder;
        conversation_.AddMessage(std::move(reminder));
        stream_retry = 0;
        continue;
      }
    }
    // An abort outranks completion: when both hold, the task is recorded as aborted. The flag is
    // tested apart from the context, so an abort is also noticed while the context is still live.
    if (conversation_.IsComplete() || abort_.load()) {
      if (store_ && !task_id_.empty()) {
        if (abort_.load()) {
          if (auto st = store_->FailTask(task_id_, "aborted"); !st) {
            base::log::Warnf("Failed to mark task as failed: {}", st.error().message());
          }
        } else if (auto st = store_->CompleteTask(task_id_); !st) {
          base::log::Warnf("Failed to mark task as completed: {}", st.error().message());
        }
      }
      callback.OnComplete();
      return stats.Result(std::nullopt);
    }
    // Reached when the turn goes on, usually after a tool round; the next request gets the whole
    // mid-read retry schedule again.
    stream_retry = 0;
  }
}

// Opens a stream, sending the same request on each attempt. With n delays there are at most n + 1
// attempts, and the last error is returned when they run out. An error that is not retryable
// returns at once without waiting. `callback` may be null, in which case retries are only logged.
base::Result<provider::ChunkStream> BaseAgent::CreateStreamWithRetry(
    const base::Context& run_ctx, const provider::MessageRequest& request,
    provider::StreamCallback* callback) {
  const Delays& delays = RetryDelays();
  std::shared_ptr<provider::Provider> provider = GetProvider();
  base::Result<provider::ChunkStream> stream = provider->CreateMessageStream(run_ctx, request);
  size_t attempt = 0;
  while (!stream) {
    if (attempt >= delays.size() || !provider::IsRetryable(stream.error())) return stream;
    std::chrono::milliseconds delay = RetryDelay(delays[attempt], stream.error());
    ++attempt;
    base::log::Warnf("Stream connection failed (attempt {}/{}): {} \xe2\x80\x94 retrying in {}",
                     attempt, delays.size(), stream.error().message(), FormatDelay(delay));
    if (callback) callback->OnRetry(static_cast<int>(attempt), stream.error(), delay);
    // When the wait is cut short, the context's error is returned in place of the stream's, and
    // RunTurn then ends the run through CanceledRunResult.
    if (run_ctx.WaitFor(delay)) RETURN_IF_ERROR(run_ctx.Check());
    stream = provider->CreateMessageStream(run_ctx, request);
  }
  return stream;
}

}  // namespace engine::loop
